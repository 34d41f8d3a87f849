#pragma once

#include "plan.h"

#include <QString>
#include <QStringList>

#include <vector>

// Steps as short texts, so that whole sequences compare in one QCOMPARE:
// "write \n2: 192.168.1.2\n" (line breaks shown as \n), "open 192.168.1.2",
// "send /initprog 0", "scroll", "pause 0.25", "events".
inline QString stepText(const kvc::UploadStep &step)
{
    using Kind = kvc::UploadStep::Kind;
    switch (step.kind) {
    case Kind::Write:
        return QStringLiteral("write ") + QString(step.text).replace(QLatin1Char('\n'), "\\n");
    case Kind::OpenClient:
        return QStringLiteral("open ") + step.text;
    case Kind::Send:
        return QStringLiteral("send ") + kvc::messageText(step.message);
    case Kind::Scroll:
        return QStringLiteral("scroll");
    case Kind::Pause:
        return QStringLiteral("pause ") + QString::number(step.seconds);
    case Kind::ProcessEvents:
        return QStringLiteral("events");
    }
    return {};
}

inline QStringList stepTexts(const std::vector<kvc::UploadStep> &steps)
{
    QStringList texts;
    for (const kvc::UploadStep &step : steps)
        texts << stepText(step);
    return texts;
}

// What the steps leave in the console pane.
inline QString consoleText(const std::vector<kvc::UploadStep> &steps)
{
    QString text;
    for (const kvc::UploadStep &step : steps) {
        if (step.kind == kvc::UploadStep::Kind::Write)
            text += step.text;
    }
    return text;
}
