#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kvc {

// The sixteen sensor names; a name's sensor number is its index.
const QStringList &sens();

// The two rows of action names: English (20) and Spanish (21, with "Delay1"
// at 13 so the rows drift apart from there on).
const QStringList &actsEnglish();
const QStringList &actsSpanish();

// Exact, case-sensitive lookups.
std::optional<int> sensorNumber(const QString &name);
// The English row is looked at first, then the Spanish one.
std::optional<int> actionNumber(const QString &name);

} // namespace kvc
