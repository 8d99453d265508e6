// User preferences in a JSON file over registered defaults, written atomically; a damaged file is kept aside.
#include "platform/cocoa/UserDefaults.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/foundation/SystemLog.h"

namespace {

// A bool is not counted as a number here; each converter handles it separately.
bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

// Only stored text counts; a number is never turned into text.
std::optional<QString> asString(const QVariant& v) {
  if (v.typeId() == QMetaType::QString) return v.toString();
  return std::nullopt;
}

// Any number reads as true unless it is zero, so 0.5 is true.
std::optional<bool> asBool(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (isNumber(v)) return v.toDouble() != 0;
  return std::nullopt;
}

std::optional<qint64> asInteger(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
    // JSON keeps every number as a double; a fraction is cut off, as an
    // integer getter reads a stored real. Beyond 2^63 it is no integer of ours.
    double d = v.toDouble();
    // The bounds are exactly the qint64 range, so the cast cannot overflow. 9223372036854775807
    // stored as a double rounds to 2^63 and is refused, while a NaN or an infinity is refused too.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(d);
  }
  if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::UInt) {
    // An unsigned value above INT64_MAX would turn negative in the cast, so it is refused instead.
    if (v.toULongLong() > static_cast<quint64>(INT64_MAX)) return std::nullopt;
    return static_cast<qint64>(v.toULongLong());
  }
  if (isNumber(v)) return v.toLongLong();
  return std::nullopt;
}

// Text is never read as a number.
std::optional<double> asDouble(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool || isNumber(v)) return v.toDouble();
  return std::nullopt;
}

// Fails rather than replace a file already under the new name.
bool renameWithoutReplacing(const QString& from, const QString& to) {
  // With RENAME_NOREPLACE an existing target fails with EEXIST, which setAside uses to try another
  // name.
  QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
  if (renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the flag is unsupported. Any other error, EEXIST among them, is final,
  // and link likewise fails with EEXIST, so the fallback also never replaces a file.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second link, then the old name goes.
  if (link(a.constData(), b.constData()) != 0) return false;
  if (unlink(a.constData()) != 0) {
    // If the old name cannot be removed, the new link is undone so the file keeps a single name.
    unlink(b.constData());
    return false;
  }
  return true;
}

}  // namespace

// The object is built on first use and loads its file in the constructor.
UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                               "/Kestrani/UserDefaults.json");
  return defaults;
}

// load runs here without lock_, before the object can be shared.
UserDefaults::UserDefaults(const QString& filePath) : filePath_(filePath) { load(); }

void UserDefaults::reload() {
  std::lock_guard guard(lock_);
  load();
}

// The stored damage is answered and then reset, so each damage is reported once.
UserDefaults::DamageReport UserDefaults::takeDamageReport() {
  std::lock_guard guard(lock_);
  DamageReport report = damage_;
  damage_ = DamageReport{};
  return report;
}

// Reads the whole file through one descriptor: what is checked is what is read.
void UserDefaults::load() {
  // Every load starts from no values, a writable file and no logged keys; a missing file (ENOENT)
  // leaves it so, and only registered defaults apply.
  values_.clear();
  writable_ = true;
  reportedKeys_.clear();
  QByteArray path = QFile::encodeName(filePath_);
  // O_NONBLOCK: a pipe put under our name must not stall the start.
  int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return;
    setAside("cannot be opened");
    return;
  }
  QFile file;
  struct stat st {};
  // A directory, pipe or device under the name is set aside as well.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    setAside("is not a regular file");
    return;
  }
  if (st.st_size > kMaxFileSize) {
    close(fd);
    setAside("is too large");
    return;
  }
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    setAside("cannot be read");
    return;
  }
  // One byte more than allowed shows a file that grew after the check.
  QByteArray bytes = file.read(kMaxFileSize + 1);
  bool readFailed = file.error() != QFileDevice::NoError;
  file.close();
  if (readFailed) {
    setAside("cannot be read");
    return;
  }
  if (bytes.size() > kMaxFileSize) {
    setAside("is too large");
    return;
  }
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  // A valid JSON array or scalar at the top level is refused too.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    setAside("is not a JSON object");
    return;
  }
  values_ = doc.object().toVariantMap();
}

void UserDefaults::setAside(const char* why) {
  values_.clear();
  // The UTC stamp orders the kept files by time of damage.
  QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
  QString aside = QString("%1.damaged-%2").arg(filePath_, stamp);
  bool moved = renameWithoutReplacing(filePath_, aside);
  // Only EEXIST retries: when the stamped name exists, the suffixes -2, -3 and so on up to -100
  // are tried.
  for (int n = 2; !moved && errno == EEXIST && n <= 100; ++n) {
    aside = QString("%1.damaged-%2-%3").arg(filePath_, stamp).arg(n);
    moved = renameWithoutReplacing(filePath_, aside);
  }
  // errno is saved before systemLog can change it.
  int renameError = errno;
  if (moved) {
    systemLog("UserDefaults: %s %s; kept as %s, the defaults apply\n", qPrintable(filePath_), why,
              qPrintable(aside));
    damage_ = {aside, true};
  } else {
    // Left where it is: nothing may replace it, so nothing is written.
    systemLog("UserDefaults: %s %s and cannot be moved aside (%s); changes are not saved\n", qPrintable(filePath_),
              why, strerror(renameError));
    damage_ = {filePath_, false};
    // The file stays unwritable until the next load resets the flag.
    writable_ = false;
  }
}

// The caller holds lock_. QSaveFile writes to a temporary file and replaces the target only on
// commit, so a failed write leaves the old file as it was.
bool UserDefaults::write() const {
  if (!writable_) {
    systemLog("UserDefaults: %s is kept as it is; the change is not saved\n", qPrintable(filePath_));
    return false;
  }
  // mkpath's result is not checked; a folder that cannot be made shows up as the open failing
  // below.
  QDir().mkpath(QFileInfo(filePath_).absolutePath());
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly)) {
    systemLog("UserDefaults: cannot write %s\n", qPrintable(filePath_));
    return false;
  }
  // Only stored values are written; registered defaults never reach the file.
  QByteArray bytes = QJsonDocument(QJsonObject::fromVariantMap(values_)).toJson();
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    systemLog("UserDefaults: cannot write %s\n", qPrintable(filePath_));
    return false;
  }
  return true;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
  std::lock_guard guard(lock_);
  // A later registration of a key replaces its earlier default and never touches stored values.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), it.value());
}

// The stored value is answered as it is, else the registered one, else an invalid QVariant; no
// type check or logging takes place.
QVariant UserDefaults::objectForKey(const QString& key) const {
  std::lock_guard guard(lock_);
  auto it = values_.find(key);
  if (it != values_.end()) return it.value();
  return registered_.value(key);
}

// The stored value converted, else the registered one, else T's empty value;
// a stored value of the wrong type is logged once per key.
template <class T, class Convert>
T UserDefaults::typedValue(const QString& key, Convert convert, const char* wanted) const {
  std::lock_guard guard(lock_);
  auto it = values_.find(key);
  if (it != values_.end()) {
    // For example, a stored "yes" asked for as a boolean fails asBool, is logged, and the
    // registered default is used if it converts.
    if (std::optional<T> v = convert(it.value())) return *v;
    noteWrongType(key, wanted);
  }
  auto r = registered_.find(key);
  if (r != registered_.end()) {
    // A registered default of the wrong type is passed over silently, and T{} is answered.
    if (std::optional<T> v = convert(r.value())) return *v;
  }
  return T{};
}

void UserDefaults::noteWrongType(const QString& key, const char* wanted) const {
  // reportedKeys_ is changed from const getters, which is why typedValue holds lock_ while calling
  // this.
  if (reportedKeys_.contains(key)) return;
  reportedKeys_ << key;
  systemLog("UserDefaults: the value of %s is not %s; the default is used\n", qPrintable(key), wanted);
}

QString UserDefaults::stringForKey(const QString& key) const { return typedValue<QString>(key, asString, "a text"); }

bool UserDefaults::boolForKey(const QString& key) const { return typedValue<bool>(key, asBool, "a boolean"); }

qint64 UserDefaults::integerForKey(const QString& key) const {
  return typedValue<qint64>(key, asInteger, "an integer");
}

double UserDefaults::doubleForKey(const QString& key) const { return typedValue<double>(key, asDouble, "a number"); }

bool UserDefaults::setObject(const QString& key, const QVariant& value) {
  std::lock_guard guard(lock_);
  values_.insert(key, value);
  // The key may be logged again if a later value of it has the wrong type.
  reportedKeys_.removeAll(key);
  // The in-memory change stands even when the write fails, so the new value is read back until the
  // next load.
  return write();
}

bool UserDefaults::removeObject(const QString& key) {
  std::lock_guard guard(lock_);
  values_.remove(key);
  // As with setObject, the removal stands in memory even when the write fails.
  return write();
}
