// Registry of persistent classes: names, superclasses, declared properties, factories.
#include "src/project/src/store/RecordClass.h"

#include <QHash>
#include <mutex>

#include "src/project/src/store/RecordColumnName.h"

namespace {

// A function-local static is built on first use, so a RecordClass constructed during another
// file's static initialisation still finds the mutex ready.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}

QHash<QString, const RecordClass*>& registry() {
  static QHash<QString, const RecordClass*> classes;
  return classes;
}

}  // namespace

RecordClass::RecordClass(QString name, const RecordClass* superclass, Factory factory,
                         std::vector<RecordProperty> ownProperties)
    : name_(std::move(name)),
      tableName_(RecordColumnName::stringAsSQLColumnName(name_)),
      superclass_(superclass),
      factory_(std::move(factory)),
      own_(std::move(ownProperties)) {
  // The superclass's list is copied first, so it must be fully constructed before this class; own_
  // is not changed after this, so the pointers taken into it stay valid.
  if (superclass_) properties_ = superclass_->properties();
  for (const RecordProperty& p : own_) properties_.push_back(&p);
  std::lock_guard guard(registryLock());
  // QHash::insert replaces an earlier entry of the same name, so the last class constructed under
  // a name is the one named() returns.
  registry().insert(name_, this);
}

// A linear scan in properties() order, so when a subclass declares a name its superclass already
// has, the superclass's property is the one found.
const RecordProperty* RecordClass::property(const QString& name) const {
  for (const RecordProperty* p : properties_) {
    if (p->name() == name) return p;
  }
  return nullptr;
}

const RecordClass* RecordClass::named(const QString& name) {
  std::lock_guard guard(registryLock());
  return registry().value(name, nullptr);
}

const RecordProperty* RecordClass::propertyForColumn(const char* columnName) const {
  QByteArray key(columnName);
  std::lock_guard guard(columnLock_);
  auto it = byColumn_.find(key);
  if (it != byColumn_.end()) return it.value();
  // On a cache miss the column name goes through the naming rule, e.g. "date_meta_data" becomes
  // "dateMetaData", and the result is cached even when it is null, so a later call for an unknown
  // column skips the scan.
  const RecordProperty* p = property(RecordColumnName::stringAsPropertyString(QString::fromUtf8(key)));
  byColumn_.insert(key, p);
  return p;
}
