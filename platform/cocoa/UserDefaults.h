#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <mutex>

// The user's preferences: values stored in a JSON file, over registered
// defaults that are never written. Every change is written at once (under a
// temporary name, then renamed), so a crash never leaves a half-written file.
class UserDefaults {
 public:
  // The process's defaults, in "$XDG_CONFIG_HOME/Kestrani/UserDefaults.json".
  static UserDefaults& standard();

  explicit UserDefaults(const QString& filePath);

  void registerDefaults(const QVariantMap& defaults);

  // The stored value, else the registered default, else an invalid QVariant.
  QVariant objectForKey(const QString& key) const;
  QString stringForKey(const QString& key) const;
  bool boolForKey(const QString& key) const;
  qint64 integerForKey(const QString& key) const;
  double doubleForKey(const QString& key) const;

  // Answer false (and log) when the file could not be written; the value is
  // kept in memory either way.
  bool setObject(const QString& key, const QVariant& value);
  bool setBool(const QString& key, bool value) { return setObject(key, value); }
  bool setInteger(const QString& key, qint64 value) { return setObject(key, value); }
  bool setString(const QString& key, const QString& value) { return setObject(key, value); }
  bool removeObject(const QString& key);

  QString filePath() const { return filePath_; }

 private:
  void load();
  bool write() const;

  QString filePath_;
  mutable std::mutex lock_;
  QVariantMap values_;
  QVariantMap registered_;
};
