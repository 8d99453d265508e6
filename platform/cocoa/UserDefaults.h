#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <mutex>

// The user's preferences: values stored in a JSON file, over registered
// defaults that are never written. Every change is written at once (under a
// temporary name, then renamed), so a crash never leaves a half-written file.
//
// A file that cannot be read as a JSON object (unreadable, not JSON, too
// large, another kind of value at the top) is renamed aside, never written
// over, and the defaults apply; the application tells the user once
// (takeDamageReport). A stored value of the wrong type for a typed getter
// is passed over for that key alone.
class UserDefaults {
 public:
  // What start-up tells the user about a preferences file it could not read.
  struct DamageReport {
    QString keptAs;            // where the unreadable file is now; empty when none was found
    bool movedAside = false;   // false: it could not be renamed, and nothing is written this session
  };

  // A preferences file is a few kB; a larger file is treated as damaged.
  static constexpr qint64 kMaxFileSize = 1024 * 1024;

  // The process's defaults, in "$XDG_CONFIG_HOME/Kestrani/UserDefaults.json".
  static UserDefaults& standard();

  explicit UserDefaults(const QString& filePath);

  void registerDefaults(const QVariantMap& defaults);

  // The stored value, else the registered default, else an invalid QVariant.
  QVariant objectForKey(const QString& key) const;
  // A stored value that is not of the getter's kind gives the registered
  // default's value (or the empty value); numbers serve as booleans and
  // booleans as numbers, as the stored form of each may be either.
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

  // Reads the file again, as at construction; values set since are dropped.
  void reload();
  // The damage found by the last read, handed out once.
  DamageReport takeDamageReport();

  QString filePath() const { return filePath_; }

 private:
  void load();
  void setAside(const char* why);
  bool write() const;
  template <class T, class Convert>
  T typedValue(const QString& key, Convert convert, const char* wanted) const;
  void noteWrongType(const QString& key, const char* wanted) const;

  QString filePath_;
  mutable std::mutex lock_;
  QVariantMap values_;
  QVariantMap registered_;
  DamageReport damage_;
  bool writable_ = true;
  mutable QStringList reportedKeys_;
};
