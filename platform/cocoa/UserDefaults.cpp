// User preferences in a JSON file over registered defaults, written atomically.
#include "platform/cocoa/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/foundation/SystemLog.h"

namespace {

// A preferences file is a few kB; anything far larger is not ours.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                               "/Kestrani/UserDefaults.json");
  return defaults;
}

UserDefaults::UserDefaults(const QString& filePath) : filePath_(filePath) { load(); }

void UserDefaults::load() {
  QFile file(filePath_);
  if (!file.exists()) return;
  if (file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
    systemLog("UserDefaults: cannot read %s\n", qPrintable(filePath_));
    return;
  }
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxFileSize), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    systemLog("UserDefaults: %s is not a JSON object, starting empty\n", qPrintable(filePath_));
    return;
  }
  values_ = doc.object().toVariantMap();
}

bool UserDefaults::write() const {
  QDir().mkpath(QFileInfo(filePath_).absolutePath());
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly)) {
    systemLog("UserDefaults: cannot write %s\n", qPrintable(filePath_));
    return false;
  }
  QByteArray bytes = QJsonDocument(QJsonObject::fromVariantMap(values_)).toJson();
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    systemLog("UserDefaults: cannot write %s\n", qPrintable(filePath_));
    return false;
  }
  return true;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
  std::lock_guard guard(lock_);
  for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString& key) const {
  std::lock_guard guard(lock_);
  auto it = values_.find(key);
  if (it != values_.end()) return it.value();
  return registered_.value(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
  QVariant value = objectForKey(key);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool UserDefaults::boolForKey(const QString& key) const { return objectForKey(key).toBool(); }

qint64 UserDefaults::integerForKey(const QString& key) const { return objectForKey(key).toLongLong(); }

double UserDefaults::doubleForKey(const QString& key) const { return objectForKey(key).toDouble(); }

bool UserDefaults::setObject(const QString& key, const QVariant& value) {
  std::lock_guard guard(lock_);
  values_.insert(key, value);
  return write();
}

bool UserDefaults::removeObject(const QString& key) {
  std::lock_guard guard(lock_);
  values_.remove(key);
  return write();
}
