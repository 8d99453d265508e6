// Converts identifiers to SQL names and back (OrraEvent <-> orra_event).
#include "src/project/src/store/RecordColumnName.h"

QString RecordColumnName::stringAsSQLColumnName(const QString& identifier) {
  QString out;
  out.reserve(identifier.size() + 4);
  for (qsizetype i = 0; i < identifier.size(); ++i) {
    QChar c = identifier.at(i);
    // Digits and "_" equal their upper-case form, so they get a "_" too.
    if (i > 0 && c == c.toUpper()) out += QLatin1Char('_');
    out += c.toLower();
  }
  return out;
}

namespace {

QString toIdentifier(const QString& sqlName, bool upperFirst) {
  QString out;
  out.reserve(sqlName.size());
  bool upperNext = upperFirst;
  for (QChar c : sqlName) {
    if (c == QLatin1Char('_')) {
      upperNext = true;
      continue;
    }
    out += upperNext ? c.toUpper() : c;
    upperNext = false;
  }
  return out;
}

}  // namespace

QString RecordColumnName::stringAsPropertyString(const QString& sqlName) { return toIdentifier(sqlName, false); }

QString RecordColumnName::classNameForTableName(const QString& tableName) { return toIdentifier(tableName, true); }
