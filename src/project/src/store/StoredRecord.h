#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "src/project/src/store/RecordClass.h"

// Base of every persistent class: an integer primary key and the save, find,
// count and delete operations on the library database. Records are owned by
// std::shared_ptr: a saved record stays the one instance for its row (the
// memory map), and finds of that row answer it.
//
// Every operation holds the process-wide recursive store lock for its whole
// run, nested saves and finds included. Values are bound, never formatted
// into SQL; the criteria texts are our own SQL with ?N parameters.
class StoredRecord : public std::enable_shared_from_this<StoredRecord> {
 public:
  virtual ~StoredRecord() = default;
  StoredRecord(const StoredRecord&) = delete;
  StoredRecord& operator=(const StoredRecord&) = delete;

  static const RecordClass& staticClass();
  virtual const RecordClass& recordClass() const { return staticClass(); }

  int pk() const { return pk_; }
  void setPk(int pk) { pk_ = pk; }
  bool existsInDB() const { return pk_ >= 0; }
  // "<class name>-<pk>", also the text a reference column stores.
  QString memoryMapKey() const;

  // Writes the record (insert or replace), its references and its
  // collections in one transaction (a savepoint when nested in another
  // save); assigns the key on the first save. Answers false, with the
  // record and the database unchanged, when any statement fails.
  [[nodiscard]] virtual bool save();
  [[nodiscard]] bool deleteObject() { return deleteObjectCascade(false); }
  // Removes the row and its child rows (not the records they link to).
  [[nodiscard]] bool deleteObjectCascade(bool cascade);
  // Runs work as one transaction under the store lock: the saves and
  // deletes it makes stay only when it answers true and the commit holds;
  // otherwise none stays and new records get back their earlier keys (their
  // other fields are the caller's to restore). The work answers false only
  // for a failed write, which is reported once, as a save's is (unless
  // report is false: a caller that tries the writes again reports them).
  // Check the work's tables first (tableCheck): a rollback would take a new
  // one away.
  [[nodiscard]] static bool inTransaction(const std::function<bool()>& work, bool report = true);

  static QList<std::shared_ptr<StoredRecord>> findByCriteria(const RecordClass& cls, const QString& criteria,
                                                             const QVariantList& args = {}, bool* ok = nullptr);
  // As findByCriteria without reading collections: a record not already in
  // memory comes with none (so a save of it leaves their rows as they are).
  // For lists of many records whose members are not needed.
  static QList<std::shared_ptr<StoredRecord>> findRowsByCriteria(const RecordClass& cls, const QString& criteria,
                                                                 const QVariantList& args = {}, bool* ok = nullptr);
  static std::shared_ptr<StoredRecord> findFirstByCriteria(const RecordClass& cls, const QString& criteria,
                                                           const QVariantList& args = {});
  static std::shared_ptr<StoredRecord> findByPK(const RecordClass& cls, int pk);
  // 0 when the count fails (and *ok false).
  static int countByCriteria(const RecordClass& cls, const QString& criteria, const QVariantList& args = {},
                             bool* ok = nullptr);
  // Records whose property equals the value; none (and a log line) for an
  // undeclared property or a blob value.
  static std::optional<QList<std::shared_ptr<StoredRecord>>> findBy(const RecordClass& cls,
                                                                    const QString& property,
                                                                    const QVariant& value);
  // Column text -> pk of every row, for one property.
  static QMap<QString, int> sortedFieldValuesWithKeysForProperty(const RecordClass& cls, const QString& property);

  static void registerObjectInMemory(const std::shared_ptr<StoredRecord>& record);
  static void unregisterObject(const StoredRecord* record);
  static void initLocks();
  // Creates the class's table and child tables once per connection.
  static void tableCheck(const RecordClass& cls);
  static std::recursive_mutex& storeLock();

  // How the columns of a table's rows read into the class (internal).
  struct ColumnMap;

  // Guards the stored fields of this object.
  std::mutex& fieldLock() const { return fieldLock_; }

 protected:
  StoredRecord() = default;

  template <class T>
  T field(const T& member) const {
    std::lock_guard guard(fieldLock_);
    return member;
  }
  template <class T, class U>
  void setField(T& member, U&& value) {
    std::lock_guard guard(fieldLock_);
    member = std::forward<U>(value);
  }

 private:
  static QList<std::shared_ptr<StoredRecord>> findLocked(const RecordClass& cls, const QString& criteria,
                                                         const QVariantList& args, bool* ok, bool withCollections);
  // As findFirstByCriteria(cls, "WHERE pk = ?1", {pk}), for the rows a
  // reference or a collection names.
  static std::shared_ptr<StoredRecord> findByKeyLocked(const RecordClass& cls, int pk);
  static std::shared_ptr<const ColumnMap> columnMap(const RecordClass& cls, void* stmt);
  // The record of the statement's current row (the one in memory when there is one).
  static std::shared_ptr<StoredRecord> readRow(const RecordClass& cls, void* stmt, const ColumnMap& map,
                                               bool withCollections, const QString& criteria);
  bool saveLocked();
  bool deleteLocked();
  bool saveCollection(const RecordProperty& property, const QVariant& value);
  void loadCollection(const RecordProperty& property);
  bool readColumn(const RecordProperty& property, void* stmt, int column);

  std::atomic<int> pk_{-1};
  mutable std::mutex fieldLock_;
};

Q_DECLARE_METATYPE(std::shared_ptr<StoredRecord>)

// Typed finders for a persistent class T.
template <class T>
class RecordFinders {
 public:
  static QList<std::shared_ptr<T>> findByCriteria(const QString& criteria, const QVariantList& args = {},
                                                  bool* ok = nullptr) {
    return cast(StoredRecord::findByCriteria(T::staticClass(), criteria, args, ok));
  }
  static std::shared_ptr<T> findFirstByCriteria(const QString& criteria, const QVariantList& args = {}) {
    return std::dynamic_pointer_cast<T>(StoredRecord::findFirstByCriteria(T::staticClass(), criteria, args));
  }
  static std::shared_ptr<T> findByPK(int pk) {
    return std::dynamic_pointer_cast<T>(StoredRecord::findByPK(T::staticClass(), pk));
  }
  static QList<std::shared_ptr<T>> allObjects() { return findByCriteria(QString()); }
  // Every record without loading its collections (see findRowsByCriteria).
  static QList<std::shared_ptr<T>> allRows() {
    return cast(StoredRecord::findRowsByCriteria(T::staticClass(), QString()));
  }
  static int countByCriteria(const QString& criteria, const QVariantList& args = {}, bool* ok = nullptr) {
    return StoredRecord::countByCriteria(T::staticClass(), criteria, args, ok);
  }
  static int count() { return countByCriteria(QString()); }
  static std::optional<QList<std::shared_ptr<T>>> findBy(const QString& property, const QVariant& value) {
    auto found = StoredRecord::findBy(T::staticClass(), property, value);
    if (!found) return std::nullopt;
    return cast(*found);
  }

 private:
  static QList<std::shared_ptr<T>> cast(const QList<std::shared_ptr<StoredRecord>>& records) {
    QList<std::shared_ptr<T>> out;
    out.reserve(records.size());
    for (const auto& r : records) {
      if (auto t = std::dynamic_pointer_cast<T>(r)) out.append(std::move(t));
    }
    return out;
  }
};
