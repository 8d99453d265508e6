#pragma once

#include <QString>

// The application's bundle: its information values and its resources folder.
class Bundle {
 public:
  // "CFBundleName", "CFBundleShortVersionString", "CFBundleVersion"; empty for
  // any other key.
  static QString infoValue(const QString& key);
  static QString name() { return infoValue("CFBundleName"); }

  // The running executable.
  static QString executablePath();
  // The folder of the application's resources: "resources" beside the
  // executable unless set.
  static QString resourcesDirectory();
  static void setResourcesDirectory(const QString& folder);
  // The resource's path, or an empty text when no such file exists.
  static QString pathForResource(const QString& name);

  // The text of a key in a strings table: the resource "<table>.json", one
  // JSON object of key to text. An absent key (or table) yields the key
  // itself. Tables are read once per resources folder.
  static QString localizedString(const QString& key, const QString& table = QStringLiteral("InfoPlist"));
};

// The application's text for a key of its default strings table.
inline QString loc(const QString& key) { return Bundle::localizedString(key); }
