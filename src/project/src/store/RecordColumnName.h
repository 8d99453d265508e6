#pragma once

#include <QString>

// The naming rule between identifiers and SQL names: OrraEvent <-> orra_event,
// dateMetaData <-> date_meta_data.
class RecordColumnName {
 public:
  static QString stringAsSQLColumnName(const QString& identifier);
  static QString stringAsPropertyString(const QString& sqlName);
  // As stringAsPropertyString, with the first character upper-cased too.
  static QString classNameForTableName(const QString& tableName);
};
