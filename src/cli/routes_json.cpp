#include "routes_json.h"

#include "vocabulary.h"

namespace {

QString jsonString(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            quoted += QLatin1String("\\\"");
            break;
        case '\\':
            quoted += QLatin1String("\\\\");
            break;
        default:
            if (c.unicode() < 0x20)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    return quoted + QLatin1Char('"');
}

template <typename Numbers>
QString jsonNumbers(const Numbers &numbers)
{
    QString text = QStringLiteral("[");
    bool first = true;
    for (const int number : numbers) {
        if (!first)
            text += QLatin1String(", ");
        text += QString::number(number);
        first = false;
    }
    return text + QLatin1Char(']');
}

QString findingNames(unsigned findings)
{
    QString text = QStringLiteral("[");
    for (int k = 0; k < kvc::FindingKindCount; ++k) {
        if (findings & (1u << k)) {
            if (text.size() > 1)
                text += QLatin1String(", ");
            text += jsonString(kvc::findingName(kvc::FindingKind(k)));
        }
    }
    return text + QLatin1Char(']');
}

QString mapping(const kvc::Route &route)
{
    if (route.map2 == kvc::AbsentMapValue)
        return QStringLiteral("[]");
    if (route.map1 == kvc::AbsentMapValue)
        return QLatin1Char('[') + QString::number(route.map2) + QLatin1Char(']');
    return QLatin1Char('[') + QString::number(route.map1) + QLatin1String(", ")
           + QString::number(route.map2) + QLatin1Char(']');
}

bool sameRoute(const kvc::Route &a, const kvc::Route &b)
{
    return a.sender == b.sender && a.receiver == b.receiver && a.sensor == b.sensor;
}

} // namespace

void writeRoutesJson(const kvc::RouteMap &map, const kvc::DeviceList &devices,
                     const std::function<void(const QString &)> &write)
{
    write(QStringLiteral("{\"version\": 1,\n\"devices\": ") + jsonNumbers(devices)
          + QStringLiteral(",\n\"routes\": ["));
    // The routes of one sender, sensor and receiver come one after another,
    // one per receive line: written as one, with their receive lines.
    const std::vector<kvc::Route> &routes = map.routes;
    for (std::size_t i = 0; i < routes.size();) {
        std::size_t end = i + 1;
        while (end < routes.size() && sameRoute(routes[end], routes[i]))
            ++end;
        const kvc::Route &route = routes[i];
        unsigned findings = 0;
        for (std::size_t k = i; k < end; ++k)
            findings |= routes[k].findings;
        write((i == 0 ? QStringLiteral("\n") : QStringLiteral(",\n"))
              + QStringLiteral("{\"sender\": %1, \"sensor\": %2, \"receiver\": %3, \"sendLines\": ")
                    .arg(route.sender)
                    .arg(jsonString(kvc::sens().value(route.sensor)))
                    .arg(route.receiver));
        write(jsonNumbers(route.sendLines));
        write(QStringLiteral(", \"receiveLines\": ["));
        for (std::size_t k = i; k < end; ++k) {
            if (routes[k].receiveLine <= 0)
                continue;
            write((k == i ? QString() : QStringLiteral(", "))
                  + QStringLiteral("{\"line\": %1, \"action\": %2, \"mapping\": %3}")
                        .arg(routes[k].receiveLine)
                        .arg(jsonString(kvc::actionName(routes[k].action)))
                        .arg(mapping(routes[k])));
        }
        write(QStringLiteral("], \"findings\": ") + findingNames(findings) + QLatin1Char('}'));
        i = end;
    }
    write(QStringLiteral("\n],\n\"findings\": ["));
    for (std::size_t f = 0; f < map.findings.size(); ++f) {
        const kvc::Finding &finding = map.findings[f];
        write((f == 0 ? QStringLiteral("\n") : QStringLiteral(",\n"))
              + QStringLiteral("{\"kind\": ") + jsonString(kvc::findingName(finding.kind))
              + QStringLiteral(", \"lines\": "));
        write(jsonNumbers(finding.lines));
        write(QStringLiteral(", \"text\": ") + jsonString(finding.text) + QLatin1Char('}'));
    }
    write(QStringLiteral("\n]}\n"));
}
