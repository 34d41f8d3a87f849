/*
 * Turns request JSON into checked C++ values, and positions back into JSON. The readers build on
 * one another: documentUri goes through objectField and stringField, positionParam through
 * positionFrom and intField. The first mismatch leaves by throwing BadParams, so a caller that
 * gets a value back need not test its shape again.
 */
#include "mapping.h"

#include <limits>

namespace kvc::lsp {

QJsonObject objectField(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    // A missing field reads as Undefined, which is no object either, so an absent field and a
    // wrongly typed one end in the same error.
    if (!value.isObject())
        throw BadParams{QStringLiteral("'%1' must be an object").arg(name)};
    return value.toObject();
}

QString stringField(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        throw BadParams{QStringLiteral("'%1' must be a string").arg(name)};
    return value.toString();
}

int intField(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    // The range is tested before the cast because converting a double beyond qint64 is undefined.
    // The round trip then finds fractions: 3.5 becomes 3 and is refused, 3.0 passes.
    const double number = value.toDouble(-1);
    // Whole numbers that fit; the protocol's uinteger is at most 2^31 - 1.
    if (!value.isDouble() || number < 0 || number > std::numeric_limits<int>::max()
        || number != double(qint64(number)))
        throw BadParams{QStringLiteral("'%1' must be a whole number from 0").arg(name)};
    return int(number);
}

Position positionFrom(const QJsonValue &value)
{
    if (!value.isObject())
        throw BadParams{QStringLiteral("a position must be an object")};
    const QJsonObject object = value.toObject();
    return {intField(object, QStringLiteral("line")),
            intField(object, QStringLiteral("character"))};
}

QString documentUri(const QJsonObject &params)
{
    return stringField(objectField(params, QStringLiteral("textDocument")), QStringLiteral("uri"));
}

Position positionParam(const QJsonObject &params)
{
    return positionFrom(params.value(QStringLiteral("position")));
}

QJsonObject toJson(Position position)
{
    return {{QStringLiteral("line"), position.line},
            {QStringLiteral("character"), position.character}};
}

QJsonObject rangeJson(Position start, Position end)
{
    return {{QStringLiteral("start"), toJson(start)}, {QStringLiteral("end"), toJson(end)}};
}

QJsonObject locationJson(const QString &uri, Position start, Position end)
{
    return {{QStringLiteral("uri"), uri}, {QStringLiteral("range"), rangeJson(start, end)}};
}

} // namespace kvc::lsp
