#pragma once

#include <QMap>
#include <QString>

// The localized strings table "InfoPlist": "InfoPlist.strings" in the bundle's
// resources, lines of the form "key" = "text"; with // and /* */ comments.
// A key the table lacks answers the key itself and is logged once.
class Localization {
 public:
  static QString localizedString(const QString& key);
  // Whether the table holds the key (the menu titles are replaced only then).
  static bool hasKey(const QString& key);
  // Reads the table again from the resources folder (tests change it).
  static void reload();
  // The table's entries parsed from the text of a strings file; a malformed
  // line is skipped.
  static QMap<QString, QString> parse(const QString& text);
};
