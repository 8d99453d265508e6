// Saving, finding, counting and deleting persistent records in the library database.
#include "src/project/src/store/StoredRecord.h"

#include <sqlite3.h>

#include <QHash>
#include <QSet>
#include <cstdint>
#include <vector>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/store/RecordColumnName.h"
#include "src/project/src/store/RecordStorage.h"
#include "src/project/src/store/RecordStore.h"

namespace {

// A record's place in the memory map: its class and key (what
// memoryMapKey names), without building the text for every row read.
struct MapKey {
  // Compared by address: two records share a slot only when they point at the very same
  // RecordClass object and have the same key.
  const RecordClass* cls;
  int pk;
  bool operator==(const MapKey& other) const { return cls == other.cls && pk == other.pk; }
};
// Hashes the same two fields that operator== compares, so records that compare equal always fall
// in the same bucket.
size_t qHash(const MapKey& key, size_t seed = 0) { return qHashMulti(seed, key.cls, key.pk); }

// Reads the record's current pk. A record whose key changes while it is in the memory map is
// looked up under the new key, which is why rollback unregisters a record before it puts the old
// key back.
MapKey mapKey(const StoredRecord& record) { return {&record.recordClass(), record.pk()}; }

// Process-wide state, used only under the store lock.
struct StoreState {
  // Holds shared pointers, so a mapped record lives as long as it stays in the map. readRow hands
  // back the mapped instance for a row already mapped, so one row yields one object. tableCheck
  // empties the map when the connection generation changes.
  QHash<MapKey, std::shared_ptr<StoredRecord>> memoryMap;
  // Names of the classes whose tables tableCheck has already handled on the connection of
  // checkedGeneration.
  QSet<QString> checkedClasses;
  std::uint64_t checkedGeneration = 0;
  // Set by initLocks. When countByCriteria finds it unset, it logs once and sets it.
  bool locksInitialised = false;
  // Depth of nested saves and deletes; 0 outside any.
  int transactionDepth = 0;
  // What a failed top-level transaction must undo in memory.
  struct Undo {
    StoredRecord* record;
    int oldPk;
    // True when the save put the record into memoryMap, so a rollback must take it out again.
    // False entries only give back the old key.
    bool registered;
  };
  // Filled by saveLocked inside a transaction. It is cleared when an outermost transaction begins,
  // commits or rolls back.
  std::vector<Undo> journal;
  // How the columns of "SELECT * FROM <table>" read into each class.
  QHash<const RecordClass*, std::shared_ptr<const StoredRecord::ColumnMap>> columnMaps;
  // "SELECT * FROM <table> WHERE pk = ?1" of each class.
  QHash<const RecordClass*, std::string> byKeySQL;
};

// Lives until the process ends, like the records it maps.
StoreState& state() {
  // Allocated once and never deleted, so no destructor runs for it at process exit.
  static StoreState* s = new StoreState;
  return *s;
}

// The pointer returned lives in keep. It stays valid only until keep is assigned again or
// destroyed, so each result must be used before text is called again with the same keep.
const char* text(const QString& s, QByteArray& keep) {
  keep = s.toUtf8();
  return keep.constData();
}

// sqlite3_exec may run several statements. On failure this logs SQLite's message, or the text for
// the code when there is none, together with the SQL. It answers true only for SQLITE_OK;
// sqlite3_free does nothing for a null message.
bool exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) systemLog("Error Message: %s (%s)\n", message ? message : sqlite3_errstr(rc), sql);
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

// A column declared after libraries were written is added to an older table,
// empty and at the end, where older builds (which name their columns when
// they write and stop at an unknown one when they read) pass it by.
void addMissingColumns(sqlite3* db, const RecordClass& cls) {
  QSet<QString> present;
  QByteArray keep;
  sqlite3_stmt* info = nullptr;
  if (sqlite3_prepare_v2(db, text(QString("PRAGMA table_info(%1)").arg(cls.tableName()), keep), -1, &info, nullptr) !=
      SQLITE_OK)
    return;
  while (sqlite3_step(info) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(info, 1);
    if (name) present.insert(QString::fromUtf8(reinterpret_cast<const char*>(name)));
  }
  sqlite3_finalize(info);
  if (present.isEmpty()) return;
  for (const RecordProperty* p : cls.properties()) {
    // Collections live in their own child tables, not as columns of this one.
    if (p->isCollection() || present.contains(p->columnName())) continue;
    systemLog("Adding the column %s to %s\n", qPrintable(p->columnName()), qPrintable(cls.tableName()));
    exec(db, text(QString("ALTER TABLE %1 ADD COLUMN %2 %3").arg(cls.tableName(), p->columnName(), p->declaredType()),
                  keep));
  }
}

// One level of a save or delete: the outermost begins a transaction, inner
// levels a savepoint. Rolls back unless committed.
class TransactionScope {
 public:
  // level_ is the depth on entry, so 0 marks the outermost scope. The depth rises only when BEGIN
  // or SAVEPOINT succeeded, so a scope that failed to begin leaves the depth alone, and its
  // destructor does nothing. BEGIN IMMEDIATE takes the write lock at once rather than at the first
  // write.
  explicit TransactionScope(sqlite3* db) : db_(db) {
    StoreState& s = state();
    level_ = s.transactionDepth;
    if (level_ == 0) {
      s.journal.clear();
      began_ = exec(db_, "BEGIN IMMEDIATE");
    } else {
      // Savepoints are named by level, for example level 2 gives "SAVEPOINT stored_record_2", so
      // nested levels never share a name.
      began_ = exec(db_, savepoint("SAVEPOINT").constData());
    }
    if (began_) ++s.transactionDepth;
  }
  TransactionScope(const TransactionScope&) = delete;
  TransactionScope& operator=(const TransactionScope&) = delete;
  // Any early return in a save, delete or inTransaction that skips commit() ends here, and the
  // level's work is undone.
  ~TransactionScope() {
    if (began_ && !done_) rollback();
  }

  bool began() const { return began_; }

  // The depth drops by exactly one whichever way this ends. On a failed COMMIT or RELEASE it is
  // put back, so that rollback() can take it down once more and undo the level.
  bool commit() {
    done_ = true;
    --state().transactionDepth;
    bool ok = exec(db_, level_ == 0 ? "COMMIT" : savepoint("RELEASE").constData());
    if (!ok) {
      ++state().transactionDepth;
      done_ = false;
      rollback();
      return false;
    }
    // Only the outermost commit clears the journal. Inner commits keep their entries, so a later
    // rollback of the outer transaction still undoes them in memory.
    if (level_ == 0) state().journal.clear();
    return true;
  }

  void rollback() {
    done_ = true;
    StoreState& s = state();
    --s.transactionDepth;
    if (level_ == 0) {
      // A failed COMMIT may have ended the transaction already.
      if (!sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
      // The journal is walked newest first. Example: a new record saved with key -1 gets {oldPk
      // -1, registered false} and then, once stored as key 5, {oldPk 5, registered true}.
      // Backwards, it is first unmapped under 5 and keeps 5, and then gets -1 back.
      for (auto it = s.journal.rbegin(); it != s.journal.rend(); ++it) {
        if (it->registered) StoredRecord::unregisterObject(it->record);
        it->record->setPk(it->oldPk);
      }
      s.journal.clear();
    } else {
      // ROLLBACK TO undoes the savepoint's changes but leaves the savepoint open, so RELEASE is
      // needed to remove it.
      exec(db_, savepoint("ROLLBACK TO").constData());
      exec(db_, savepoint("RELEASE").constData());
    }
  }

 private:
  // For example, verb "RELEASE" at level 1 gives "RELEASE stored_record_1".
  QByteArray savepoint(const char* verb) const { return QByteArray(verb) + " stored_record_" + QByteArray::number(level_); }

  sqlite3* db_;
  int level_ = 0;
  bool began_ = false;
  bool done_ = false;
};

// Binds one query argument by its Qt type. Bool and the integer types go as 64-bit integers and
// dates as column text. A record goes as its memoryMapKey text, and a null record pointer binds as
// empty text, not NULL. Everything else binds as its string form. SQLITE_TRANSIENT makes SQLite
// copy the bytes, so the local arrays may die right after binding.
void bindValue(sqlite3_stmt* stmt, int index, const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::UnknownType:
      sqlite3_bind_null(stmt, index);
      break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      sqlite3_bind_int64(stmt, index, v.toLongLong());
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      sqlite3_bind_double(stmt, index, v.toDouble());
      break;
    case QMetaType::QByteArray: {
      QByteArray bytes = v.toByteArray();
      sqlite3_bind_blob(stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      break;
    }
    case QMetaType::QDateTime: {
      QByteArray bytes = RecordStorage::dateToColumnText(v.toDateTime()).toUtf8();
      sqlite3_bind_text(stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      break;
    }
    default:
      if (v.canConvert<std::shared_ptr<StoredRecord>>()) {
        auto record = v.value<std::shared_ptr<StoredRecord>>();
        QByteArray bytes = record ? record->memoryMapKey().toUtf8() : QByteArray();
        sqlite3_bind_text(stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      } else {
        QByteArray bytes = v.toString().toUtf8();
        sqlite3_bind_text(stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      }
  }
}

// SQL parameters count from 1, so args[0] binds to ?1.
void bindArguments(sqlite3_stmt* stmt, const QVariantList& args) {
  for (int i = 0; i < args.size(); ++i) bindValue(stmt, i + 1, args[i]);
}

// SQLITE_TRANSIENT copies the bytes before the local array goes away.
void bindText(sqlite3_stmt* stmt, int index, const QString& s) {
  QByteArray bytes = s.toUtf8();
  sqlite3_bind_text(stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// The stored form of a value of a value class: its text, or its bytes for data.
void bindValueForm(sqlite3_stmt* stmt, int index, const QString& valueClass, const QVariant& v) {
  // An invalid QVariant is stored as SQL NULL, whatever the value class is.
  if (!v.isValid()) {
    sqlite3_bind_null(stmt, index);
  } else if (valueClass == RecordStorage::kDataClass) {
    QByteArray bytes = v.toByteArray();
    sqlite3_bind_blob(stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  } else if (valueClass == RecordStorage::kNumberClass) {
    // Numbers are stored as the text that numberStringValue makes of them, not as SQLite numbers.
    bindText(stmt, index, RecordStorage::numberStringValue(v));
  } else if (valueClass == RecordStorage::kDateClass) {
    bindText(stmt, index, RecordStorage::dateToColumnText(v.toDateTime()));
  } else {
    bindText(stmt, index, v.toString());
  }
}

// Reads the column as UTF-16. The byte count halved is the QChar count, and text16 is called
// before bytes16 as SQLite asks. SQL NULL gives a null QString, which later code tells apart from
// an empty one.
QString columnText(sqlite3_stmt* stmt, int column) {
  const void* t = sqlite3_column_text16(stmt, column);
  if (!t) return QString();
  return QString(reinterpret_cast<const QChar*>(t), sqlite3_column_bytes16(stmt, column) / 2);
}

// A value of a value class read back from its stored form.
QVariant valueFromColumn(const QString& valueClass, sqlite3_stmt* stmt, int column) {
  // A NULL data column reads as an empty QByteArray, not an invalid value.
  if (valueClass == RecordStorage::kDataClass) {
    const void* bytes = sqlite3_column_blob(stmt, column);
    int size = sqlite3_column_bytes(stmt, column);
    return QByteArray(bytes ? static_cast<const char*>(bytes) : "", bytes ? size : 0);
  }
  if (valueClass == RecordStorage::kNumberClass) {
    // Stored numbers read as the number rule reads their text, without
    // SQLite formatting them first.
    switch (sqlite3_column_type(stmt, column)) {
      case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
      case SQLITE_FLOAT: {
        double d = sqlite3_column_double(stmt, column);
        // A float with a whole value inside the qint64 range comes back as an integer, for example
        // 3.0 becomes 3, while 2.5 stays a double. The range test keeps the cast defined.
        if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<qint64>(d))) {
          return QVariant(qint64(d));
        }
        return QVariant(d);
      }
      // Text, blob and NULL columns are read through the number rule from their text. NULL reads
      // as an empty text.
      default:
        break;
    }
    const unsigned char* t = sqlite3_column_text(stmt, column);
    return RecordStorage::numberFromColumnText(t ? reinterpret_cast<const char*>(t) : "");
  }
  QString s = columnText(stmt, column);
  if (valueClass == RecordStorage::kDateClass) {
    QDateTime date = RecordStorage::dateFromColumnText(s);
    // A date text that does not parse gives an invalid value rather than an invalid date.
    return date.isValid() ? QVariant(date) : QVariant();
  }
  // A NULL string column reads as an empty string, so string properties never come back invalid.
  return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// The number test comes first, before the Qt type switch. Any other type gives an empty class
// name, which writeElement skips.
QString valueClassOf(const QVariant& v) {
  if (RecordStorage::isNumber(v)) return RecordStorage::kNumberClass;
  switch (v.typeId()) {
    case QMetaType::QString:
      return RecordStorage::kStringClass;
    case QMetaType::QDateTime:
      return RecordStorage::kDateClass;
    case QMetaType::QByteArray:
      return RecordStorage::kDataClass;
    default:
      return QString();
  }
}

// Null for any value that does not hold a record pointer, so callers can branch on records versus
// plain values.
std::shared_ptr<StoredRecord> recordOf(const QVariant& v) {
  if (!v.canConvert<std::shared_ptr<StoredRecord>>()) return nullptr;
  return v.value<std::shared_ptr<StoredRecord>>();
}

// May be null, for example when the store cannot open the file.
sqlite3* connection() { return RecordStore::sharedManager().database(); }

}  // namespace

// The base descriptor has no properties, and its factory makes no record, so readRow reads nothing
// for it.
const RecordClass& StoredRecord::staticClass() {
  static const RecordClass cls(QStringLiteral("StoredRecord"), nullptr, [] { return nullptr; }, {});
  return cls;
}

// For example, class "Book" with key 7 gives "Book-7". This is the text written into reference
// columns and split again at the dash by readColumn.
QString StoredRecord::memoryMapKey() const { return recordClass().name() + '-' + QString::number(pk_); }

// Recursive because a save calls tableCheck, nested saves and finds on the same thread, each of
// which locks again.
std::recursive_mutex& StoredRecord::storeLock() {
  static std::recursive_mutex lock;
  return lock;
}

void StoredRecord::initLocks() {
  std::lock_guard guard(storeLock());
  state().locksInitialised = true;
}

void StoredRecord::registerObjectInMemory(const std::shared_ptr<StoredRecord>& record) {
  if (!record) return;
  std::lock_guard guard(storeLock());
  // insert replaces any record already mapped under the same class and key.
  state().memoryMap.insert(mapKey(*record), record);
}

void StoredRecord::unregisterObject(const StoredRecord* record) {
  if (!record) return;
  std::lock_guard guard(storeLock());
  auto& map = state().memoryMap;
  auto it = map.find(mapKey(*record));
  // Erases only when the mapped object is this very record, so unregistering another copy of the
  // same row leaves the mapped one in place.
  if (it != map.end() && it.value().get() == record) map.erase(it);
}

// Makes sure the class's table, child tables, added columns and indices exist on the current
// connection. This is done once per class per connection.
void StoredRecord::tableCheck(const RecordClass& cls) {
  std::lock_guard guard(storeLock());
  sqlite3* db = connection();
  StoreState& s = state();
  // A new connection may be a different file: forget what the old one held.
  std::uint64_t generation = RecordStore::sharedManager().connectionGeneration();
  // A new connection may be a different file, so the checked tables, mapped records and column
  // maps of the old one are dropped together.
  if (generation != s.checkedGeneration) {
    s.checkedGeneration = generation;
    s.checkedClasses.clear();
    s.memoryMap.clear();
    s.columnMaps.clear();
  }
  // The class is marked before any work and before the null-connection test. So the recursion
  // below stops on classes that refer to each other, and a class met with no connection is not
  // tried again until the generation changes.
  if (s.checkedClasses.contains(cls.name())) return;
  s.checkedClasses.insert(cls.name());
  if (!db) return;

  const QString& table = cls.tableName();
  // The main table has pk and one column per non-collection property. Each collection gets its own
  // child table named <table>_<column>.
  QString sql = QString("CREATE TABLE IF NOT EXISTS %1 (pk INTEGER PRIMARY KEY").arg(table);
  QByteArray keep;
  for (const RecordProperty* p : cls.properties()) {
    switch (p->kind()) {
      case RecordProperty::Kind::Array:
        // Array elements are keyed by parent and position.
        exec(db, text(QString("CREATE TABLE IF NOT EXISTS %1_%2 (parent_pk, array_index INTEGER, fk INTEGER, "
                              "fk_table_name TEXT, object_data TEXT, object_class BLOB, PRIMARY KEY (parent_pk, "
                              "array_index))")
                          .arg(table, p->columnName()),
                      keep));
        break;
      case RecordProperty::Kind::Dictionary:
        // Dictionary elements are keyed by parent and key.
        exec(db, text(QString("CREATE TABLE IF NOT EXISTS %1_%2 (parent_pk integer, dictionary_key TEXT, fk "
                              "INTEGER, fk_table_name TEXT, object_data BLOB, object_class TEXT, PRIMARY KEY "
                              "(parent_pk, dictionary_key))")
                          .arg(table, p->columnName()),
                      keep));
        break;
      case RecordProperty::Kind::Set:
        // Set child tables have no key, so a parent may hold any number of equal rows.
        exec(db, text(QString("CREATE TABLE IF NOT EXISTS %1_%2 (parent_pk INTEGER, fk INTEGER, fk_table_name "
                              "TEXT, object_data BLOB, object_class TEXT)")
                          .arg(table, p->columnName()),
                      keep));
        break;
      default:
        sql += QString(", %1 %2").arg(p->columnName(), p->declaredType());
    }
  }
  sql += ')';
  // IF NOT EXISTS leaves an existing table as it is, and addMissingColumns then adds any
  // properties it lacks.
  exec(db, text(sql, keep));
  addMissingColumns(db, cls);
  // Index names join the table and the converted column names, for example table books with
  // columns a and b gives books_a_b on (a, b). An empty index list is skipped, and a failure is
  // only logged.
  for (const QStringList& index : cls.indices()) {
    if (index.isEmpty()) continue;
    QStringList columns;
    QString name = table;
    for (const QString& property : index) {
      QString column = RecordColumnName::stringAsSQLColumnName(property);
      columns << column;
      name += '_' + column;
    }
    QByteArray statement =
        QString("create index if not exists %1 on %2 (%3)").arg(name, table, columns.join(", ")).toUtf8();
    char* message = nullptr;
    if (sqlite3_exec(db, statement.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
      systemLog("Error creating indices on %s: %s\n", qPrintable(table), message ? message : "");
    }
    sqlite3_free(message);
  }
  // Referenced and listed classes too, so that no table is created inside a
  // save's transaction (a rollback would take it away again).
  for (const RecordProperty* p : cls.properties()) {
    // Uses the recursion guard above, so classes that refer to each other do not loop.
    if (p->recordClass()) tableCheck(*p->recordClass());
  }
}

// A failed write is told to the store's handler once, by the outermost
// save or delete: the user hears of it, not only the log.
bool StoredRecord::save() {
  // The lock covers the whole save, including the nested saves of referenced and owned records.
  std::lock_guard guard(storeLock());
  bool outermost = state().transactionDepth == 0;
  bool ok = saveLocked();
  // Nested saves fail silently here; their outermost caller reports the failure once.
  if (!ok && outermost) RecordStore::sharedManager().reportWriteFailure();
  return ok;
}

// Expects storeLock to be held. All writes, nested ones included, run in one transaction scope, so
// a failure anywhere rolls back every row and key change.
bool StoredRecord::saveLocked() {
  const RecordClass& cls = recordClass();
  tableCheck(cls);
  sqlite3* db = connection();
  if (!db) {
    systemLog("Error inserting or updating row: no database\n");
    return false;
  }
  TransactionScope transaction(db);
  if (!transaction.began()) return false;
  StoreState& s = state();
  const QString& table = cls.tableName();

  // A negative key marks a record that was never stored. It gets MAX(pk) + 1; on an empty table
  // MAX is NULL, which sqlite3_column_int64 reads as 0, so the first key is 1.
  if (pk_ < 0) {
    RecordStore::Statement next = RecordStore::sharedManager().prepare(QString("SELECT MAX(PK) FROM %1").arg(table));
    if (!next || sqlite3_step(next.get()) != SQLITE_ROW) {
      systemLog("Error determining next PK value in table %s\n", qPrintable(table));
      return false;
    }
    sqlite3_int64 max = sqlite3_column_int64(next.get(), 0);
    // A max of INT32_MAX or more is refused, so max + 1 always fits the int key.
    if (max < 0 || max >= INT32_MAX) {
      systemLog("Error determining next PK value in table %s\n", qPrintable(table));
      return false;
    }
    // The old key is journaled before it changes, so a rollback gives it back.
    s.journal.push_back({this, pk_, false});
    pk_ = static_cast<int>(max + 1);
  }

  // The column list is pk followed by every non-collection property in declared order. For two
  // plain properties a and b this gives "INSERT OR REPLACE INTO t (pk, a, b) VALUES (?, ?, ?)".
  QString columns = QStringLiteral("pk");
  QString placeholders;
  for (const RecordProperty* p : cls.properties()) {
    if (p->isCollection()) continue;
    columns += ", " + p->columnName();
    placeholders += ", ?";
  }
  // OR REPLACE overwrites the whole row when the key already exists, so an update rewrites every
  // column.
  RecordStore::Statement insert = RecordStore::sharedManager().prepare(
      QString("INSERT OR REPLACE INTO %1 (%2) VALUES (?%3)").arg(table, columns, placeholders));
  if (!insert) return false;
  sqlite3_stmt* stmt = insert.get();
  // Parameter 1 is pk; the properties follow from 2 in the same order as the column list.
  sqlite3_bind_int(stmt, 1, pk_);
  int index = 2;
  // This loop must skip collections without moving index, exactly as the loop above did, or values
  // would bind to the wrong columns.
  for (const RecordProperty* p : cls.properties()) {
    QVariant value = p->get(*this);
    if (p->isCollection()) {
      // No list at all leaves the earlier child rows as they are.
      if (value.isValid() && !saveCollection(*p, value)) return false;
      continue;
    }
    if (!value.isValid()) {
      sqlite3_bind_null(stmt, index++);
      continue;
    }
    switch (p->kind()) {
      case RecordProperty::Kind::IntegerScalar:
      case RecordProperty::Kind::UnsignedScalar:
      case RecordProperty::Kind::FloatingScalar:
      case RecordProperty::Kind::CharacterScalar:
        // Scalars are stored as number text, the form readColumn and the number rule read back.
        bindText(stmt, index++, RecordStorage::numberStringValue(value));
        break;
      case RecordProperty::Kind::Reference: {
        std::shared_ptr<StoredRecord> referenced = recordOf(value);
        if (!referenced) {
          sqlite3_bind_null(stmt, index++);
          break;
        }
        // The referenced record is saved first, in a savepoint, so it has a key to store. Its
        // failure fails this save too.
        if (!referenced->saveLocked()) return false;
        bindText(stmt, index++, referenced->memoryMapKey());
        break;
      }
      default:
        bindValueForm(stmt, index++, p->valueClass(), value);
    }
  }
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    systemLog("Error inserting or updating row: %s\n", sqlite3_errmsg(db));
    return false;
  }
  // A record is mapped only when it is owned by a shared_ptr. The journal entry lets a rollback
  // unmap it again.
  if (!s.memoryMap.contains(mapKey(*this))) {
    std::shared_ptr<StoredRecord> self = weak_from_this().lock();
    if (self) {
      s.memoryMap.insert(mapKey(*this), self);
      s.journal.push_back({this, pk_, true});
    }
  }
  // commit() rolls back itself when COMMIT or RELEASE fails, so this answers false then.
  return transaction.commit();
}

// Replaces all child rows of this parent: it deletes the old ones, then inserts one row per
// element.
bool StoredRecord::saveCollection(const RecordProperty& property, const QVariant& value) {
  sqlite3* db = connection();
  RecordStore& store = RecordStore::sharedManager();
  QString child = recordClass().tableName() + '_' + property.columnName();
  {
    // The block gives the delete statement back to the store before the inserts are prepared.
    RecordStore::Statement clear = store.prepare(QString("delete from %1 where parent_pk = ?1").arg(child));
    if (!clear) return false;
    sqlite3_bind_int(clear.get(), 1, pk_);
    if (sqlite3_step(clear.get()) != SQLITE_DONE) {
      systemLog("Error deleting child rows in xref table for array: %s -- deleteSQL %s \n", sqlite3_errmsg(db),
                qPrintable(child));
      return false;
    }
  }
  RecordProperty::Kind kind = property.kind();
  QString linkColumns, valueColumns, keyColumn;
  if (kind == RecordProperty::Kind::Array) keyColumn = QStringLiteral("array_index, ");
  if (kind == RecordProperty::Kind::Dictionary) keyColumn = QStringLiteral("dictionary_key, ");
  // For an array this gives "insert into t_c (parent_pk, array_index, fk, fk_table_name) values
  // (?1, ?2, ?3, ?4)". A set has no key column and uses ?1 to ?3.
  int keyed = keyColumn.isEmpty() ? 0 : 1;
  RecordStore::Statement link = store.prepare(
      QString("insert into %1 (parent_pk, %2fk, fk_table_name) values (?1, %3?%4, ?%5)")
          .arg(child, keyColumn, keyed ? "?2, " : "", QString::number(2 + keyed), QString::number(3 + keyed)));
  RecordStore::Statement data = store.prepare(
      QString("insert into %1 (parent_pk, %2object_data, object_class) values (?1, %3?%4, ?%5)")
          .arg(child, keyColumn, keyed ? "?2, " : "", QString::number(2 + keyed), QString::number(3 + keyed)));
  if (!link || !data) return false;

  // Record elements become link rows holding a key and a table name. Plain values become data rows
  // holding the stored form and the value class name.
  auto writeElement = [&](const QVariant& key, const QVariant& element) -> bool {
    if (std::shared_ptr<StoredRecord> record = recordOf(element)) {
      // Only elements whose class is saved with its owner are saved here. Others are linked by the
      // key they hold at that moment.
      if (record->recordClass().savedWithOwner() && !record->saveLocked()) return false;
      sqlite3_stmt* stmt = link.get();
      // Each statement is reused for every element, so it is reset before binding again.
      sqlite3_reset(stmt);
      sqlite3_bind_int(stmt, 1, pk_);
      if (keyed) bindValue(stmt, 2, key);
      sqlite3_bind_int(stmt, 2 + keyed, record->pk());
      bindText(stmt, 3 + keyed, record->recordClass().tableName());
      if (sqlite3_step(stmt) != SQLITE_DONE) {
        systemLog("Error inserting child rows in xref table for %s: %s\n",
                  kind == RecordProperty::Kind::Array       ? "NSArray"
                  : kind == RecordProperty::Kind::Dictionary ? "NSDictionary"
                                                             : "NSSet",
                  sqlite3_errmsg(db));
        return false;
      }
      return true;
    }
    QString valueClass = valueClassOf(element);
    // An element of a type with no value class is logged and left out. It does not fail the save.
    if (valueClass.isEmpty()) {
      systemLog("Could not save object in %s\n", qPrintable(child));
      return true;
    }
    sqlite3_stmt* stmt = data.get();
    sqlite3_reset(stmt);
    sqlite3_bind_int(stmt, 1, pk_);
    if (keyed) bindValue(stmt, 2, key);
    bindValueForm(stmt, 2 + keyed, valueClass, element);
    bindText(stmt, 3 + keyed, valueClass);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      systemLog("Error inserting or updating cross-reference row: %s\n", sqlite3_errmsg(db));
      return false;
    }
    return true;
  };

  // Dictionary keys bind by their own type. List elements bind their position, from 0, as the key.
  if (kind == RecordProperty::Kind::Dictionary) {
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (!writeElement(it.key(), it.value())) return false;
    }
  } else {
    const QVariantList list = value.toList();
    for (int i = 0; i < list.size(); ++i) {
      if (!writeElement(i, list[i])) return false;
    }
  }
  return true;
}

// Whatever cascade says, only this record's row and its child rows are deleted.
bool StoredRecord::deleteObjectCascade(bool /*cascade*/) {
  // The records that child rows link to are deleted by their owners' callers
  // first; cascading removes nothing more.
  std::lock_guard guard(storeLock());
  bool outermost = state().transactionDepth == 0;
  bool ok = deleteLocked();
  if (!ok && outermost) RecordStore::sharedManager().reportWriteFailure();
  return ok;
}

// Expects storeLock. It deletes the main row and then each collection's child rows, in one
// transaction.
bool StoredRecord::deleteLocked() {
  const RecordClass& cls = recordClass();
  tableCheck(cls);
  sqlite3* db = connection();
  if (!db) return false;
  TransactionScope transaction(db);
  if (!transaction.began()) return false;
  RecordStore& store = RecordStore::sharedManager();
  {
    RecordStore::Statement row = store.prepare(QString("DELETE FROM %1 WHERE pk = ?1").arg(cls.tableName()));
    if (!row) return false;
    sqlite3_bind_int(row.get(), 1, pk_);
    if (sqlite3_step(row.get()) != SQLITE_DONE) {
      systemLog("Error deleting row in table: %s\n", sqlite3_errmsg(db));
      return false;
    }
  }
  for (const RecordProperty* p : cls.properties()) {
    if (!p->isCollection()) continue;
    RecordStore::Statement rows =
        store.prepare(QString("DELETE FROM %1_%2 WHERE parent_pk = ?1").arg(cls.tableName(), p->columnName()));
    if (!rows) return false;
    sqlite3_bind_int(rows.get(), 1, pk_);
    if (sqlite3_step(rows.get()) != SQLITE_DONE) {
      systemLog("Error deleting from foreign key table: %s\n", sqlite3_errmsg(db));
      return false;
    }
  }
  // The record leaves the memory map only once the delete is committed, so a failed delete keeps
  // it mapped.
  if (!transaction.commit()) return false;
  unregisterObject(this);
  return true;
}

// Answers false only when a character scalar holds text that is neither a float nor an integer.
// Every other kind always answers true.
bool StoredRecord::readColumn(const RecordProperty& p, void* statement, int column) {
  sqlite3_stmt* stmt = static_cast<sqlite3_stmt*>(statement);
  bool isNull = sqlite3_column_type(stmt, column) == SQLITE_NULL;
  switch (p.kind()) {
    // SQLite reads NULL as 0 here, so a NULL integer comes back as 0, not invalid.
    case RecordProperty::Kind::IntegerScalar:
      p.set(*this, QVariant(qint64(sqlite3_column_int64(stmt, column))));
      return true;
    case RecordProperty::Kind::UnsignedScalar:
      // The stored 64-bit value is taken as unsigned, bit for bit.
      p.set(*this, QVariant(quint64(sqlite3_column_int64(stmt, column))));
      return true;
    case RecordProperty::Kind::FloatingScalar:
      p.set(*this, QVariant(sqlite3_column_double(stmt, column)));
      return true;
    case RecordProperty::Kind::CharacterScalar: {
      if (isNull) return true;
      QString s = columnText(stmt, column);
      // The float test comes first, so "2.5" reads as 2.5 and " 7" reads as 7 after trimming. A
      // NULL column leaves the property untouched.
      if (NumberStuff::holdsFloatingPointValue(s)) {
        p.set(*this, QVariant(s.toDouble()));
      } else if (NumberStuff::holdsIntegerValue(s)) {
        p.set(*this, QVariant(qint64(s.trimmed().toInt())));
      } else {
        return false;  // a text where a character number belongs
      }
      return true;
    }
    case RecordProperty::Kind::Reference: {
      if (isNull) {
        p.set(*this, QVariant());
        return true;
      }
      QString key = columnText(stmt, column);
      // The stored text is "<class>-<key>", split at the first dash.
      qsizetype dash = key.indexOf('-');
      const RecordClass* target = nullptr;
      // Mostly the declared class itself: no look-up by name.
      if (dash > 0 && p.recordClass() && QStringView(key).left(dash) == p.recordClass()->name()) {
        target = p.recordClass();
      } else if (dash > 0) {
        // Other class names are looked up, and an unknown name gives no target.
        target = RecordClass::named(key.left(dash));
      }
      std::shared_ptr<StoredRecord> found;
      // For example, "Book-12" finds key 12 of Book. A missing row, or a key text that is not a
      // number (toInt gives 0), leaves the property invalid.
      if (target) found = findByKeyLocked(*target, QStringView(key).mid(dash + 1).toInt());
      p.set(*this, found ? QVariant::fromValue(found) : QVariant());
      return true;
    }
    case RecordProperty::Kind::Value:
      p.set(*this, valueFromColumn(p.valueClass(), stmt, column));
      return true;
    // Collections are not read here; readRow has loadCollection read them.
    default:
      return true;
  }
}

// Sets the property to a list or map built from its child table. An element that cannot be read is
// left out, and if the select cannot be prepared the property gets an empty list or map.
void StoredRecord::loadCollection(const RecordProperty& p) {
  QString child = recordClass().tableName() + '_' + p.columnName();
  bool dictionary = p.kind() == RecordProperty::Kind::Dictionary;
  QString sql;
  if (dictionary) {
    sql = QString("SELECT dictionary_key, fk, fk_table_name, object_data, object_class FROM %1 WHERE parent_pk = ?1")
              .arg(child);
  } else {
    sql = QString("SELECT fk, fk_table_name, object_data, object_class FROM %1 WHERE parent_pk = ?1").arg(child);
    // Arrays come back in stored order, while sets come in whatever order SQLite gives.
    if (p.kind() == RecordProperty::Kind::Array) sql += " order by array_index";
  }
  RecordStore::Statement select = RecordStore::sharedManager().prepare(sql);
  QVariantList list;
  QVariantMap map;
  if (select) {
    sqlite3_stmt* stmt = select.get();
    sqlite3_bind_int(stmt, 1, pk_);
    // For dictionaries column 0 is the key, so every other column shifts by one.
    int base = dictionary ? 1 : 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      QVariant element;
      int fk = sqlite3_column_int(stmt, base);
      // A positive key marks a link row. Its table name is turned into a class name and the record
      // is found by key.
      if (fk > 0) {
        const RecordClass* target =
            RecordClass::named(RecordColumnName::classNameForTableName(columnText(stmt, base + 1)));
        if (target) {
          if (auto found = findByKeyLocked(*target, fk)) element = QVariant::fromValue(found);
        }
      } else if (sqlite3_column_type(stmt, base + 3) != SQLITE_NULL) {
        QString valueClass = columnText(stmt, base + 3);
        if (valueClass == RecordStorage::kStringClass || valueClass == RecordStorage::kNumberClass ||
            valueClass == RecordStorage::kDateClass || valueClass == RecordStorage::kDataClass) {
          element = valueFromColumn(valueClass, stmt, base + 2);
        }
      }
      // An element that cannot be found is left out and the list closes up.
      if (!element.isValid()) continue;
      if (dictionary) {
        map.insert(columnText(stmt, 0), element);
      } else {
        list.append(element);
      }
    }
    if (rc != SQLITE_DONE) systemLog("Error reading %s: %s\n", qPrintable(child), sqlite3_errmsg(connection()));
  }
  if (dictionary) {
    p.set(*this, map);
  } else {
    p.set(*this, list);
  }
}

// Reads the records with their collections.
QList<std::shared_ptr<StoredRecord>> StoredRecord::findByCriteria(const RecordClass& cls, const QString& criteria,
                                                                  const QVariantList& args, bool* ok) {
  return findLocked(cls, criteria, args, ok, true);
}

// Reads only the main row columns; collection properties stay as the new record holds them.
QList<std::shared_ptr<StoredRecord>> StoredRecord::findRowsByCriteria(const RecordClass& cls,
                                                                      const QString& criteria,
                                                                      const QVariantList& args, bool* ok) {
  return findLocked(cls, criteria, args, ok, false);
}

// The property each column of a statement reads into, worked out once per
// class and connection rather than by name for every row.
struct StoredRecord::ColumnMap {
  // The statement's column names, compared by matches to tell whether the map still fits.
  std::vector<std::string> names;
  // Null for the key column; reading stops at the first unknown column
  // (readable), as it always has.
  std::vector<const RecordProperty*> properties;
  int pkColumn = -1;
  int readable = 0;

  // Fits only when the count and every name match in order.
  bool matches(sqlite3_stmt* stmt) const {
    const int columns = sqlite3_column_count(stmt);
    if (columns != int(names.size())) return false;
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(stmt, c);
      if (!name || names[std::size_t(c)] != name) return false;
    }
    return true;
  }
};

// Kept per class. It is rebuilt when a statement's columns differ from the kept ones, and it is
// dropped with the connection in tableCheck.
std::shared_ptr<const StoredRecord::ColumnMap> StoredRecord::columnMap(const RecordClass& cls, void* statement) {
  sqlite3_stmt* stmt = static_cast<sqlite3_stmt*>(statement);
  auto& maps = state().columnMaps;
  auto it = maps.find(&cls);
  if (it != maps.end() && it.value()->matches(stmt)) return it.value();
  auto map = std::make_shared<ColumnMap>();
  const int columns = sqlite3_column_count(stmt);
  // readable starts at the column count and drops to the first non-key column no property claims.
  // For example, with pk, title, extra, author and extra unknown, readable is 2, so author is not
  // read.
  map->readable = columns;
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    map->names.emplace_back(name ? name : "");
    const RecordProperty* p = nullptr;
    // Only the first "pk" column is the key. Later ones keep a null property and are skipped.
    if (name && qstrcmp(name, "pk") == 0) {
      if (map->pkColumn < 0) map->pkColumn = c;
    } else {
      p = name ? cls.propertyForColumn(name) : nullptr;
      if (!p && map->readable == columns) map->readable = c;
    }
    map->properties.push_back(p);
  }
  maps.insert(&cls, map);
  return map;
}

// Expects storeLock. It makes a record of cls, reads columns 0 to readable - 1 into it, and then
// its collections when asked.
std::shared_ptr<StoredRecord> StoredRecord::readRow(const RecordClass& cls, void* statement, const ColumnMap& map,
                                                    bool withCollections, const QString& criteria) {
  sqlite3_stmt* stmt = static_cast<sqlite3_stmt*>(statement);
  std::shared_ptr<StoredRecord> record = cls.create();
  if (!record) return nullptr;
  StoreState& s = state();
  for (int c = 0; c < map.readable; ++c) {
    if (c == map.pkColumn) {
      record->pk_ = sqlite3_column_int(stmt, c);
      // Once the key is known, an already mapped record is returned as it is, and the new one is
      // dropped. The mapped object's memory state wins over the row, and its collections are not
      // read again.
      if (!s.memoryMap.isEmpty()) {
        auto it = s.memoryMap.find(mapKey(*record));
        if (it != s.memoryMap.end()) return it.value();
      }
      continue;
    }
    const RecordProperty* p = map.properties[std::size_t(c)];
    if (!p) continue;  // a second key column
    // On a bad column, reading stops, and the record is still returned with the columns read so
    // far.
    if (!record->readColumn(*p, stmt, c)) {
      systemLog("*** StoredRecord NSException criteriaString %s for %s\n", qPrintable(criteria),
                qPrintable(cls.tableName()));
      systemLog("*** StoredRecord NSException column %s holds no number\n", map.names[std::size_t(c)].c_str());
      break;
    }
  }
  if (withCollections) {
    for (const RecordProperty* p : cls.properties()) {
      if (p->isCollection()) record->loadCollection(*p);
    }
  }
  return record;
}

// ok turns true only when stepping reached SQLITE_DONE. On a read error the rows read so far are
// still returned, with ok false.
QList<std::shared_ptr<StoredRecord>> StoredRecord::findLocked(const RecordClass& cls, const QString& criteria,
                                                              const QVariantList& args, bool* ok,
                                                              bool withCollections) {
  std::lock_guard guard(storeLock());
  QList<std::shared_ptr<StoredRecord>> found;
  if (ok) *ok = false;
  tableCheck(cls);
  // criteria follows the table name as written, for example "WHERE title = ?1 ORDER BY pk", and
  // args bind to ?1, ?2 and on.
  RecordStore::Statement select =
      RecordStore::sharedManager().prepare(QString("SELECT * FROM %1 %2").arg(cls.tableName(), criteria));
  if (!select) return found;
  sqlite3_stmt* stmt = select.get();
  bindArguments(stmt, args);
  std::shared_ptr<const ColumnMap> map;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // The column map is worked out on the first row only, so a query with no rows builds none.
    if (!map) map = columnMap(cls, stmt);
    std::shared_ptr<StoredRecord> record = readRow(cls, stmt, *map, withCollections, criteria);
    // A class whose factory makes no record stops the read.
    if (!record) break;
    found.append(std::move(record));
  }
  if (rc != SQLITE_DONE) {
    systemLog("Error reading table %s: %s\n", qPrintable(cls.tableName()), sqlite3_errmsg(connection()));
    return found;
  }
  if (ok) *ok = true;
  return found;
}

// Expects nothing of the caller but takes storeLock itself. It reads only the first row, and
// always with collections.
std::shared_ptr<StoredRecord> StoredRecord::findByKeyLocked(const RecordClass& cls, int pk) {
  std::lock_guard guard(storeLock());
  tableCheck(cls);
  StoreState& s = state();
  auto sql = s.byKeySQL.find(&cls);
  // The SQL text is built once per class; QHash::insert answers an iterator to the new entry.
  if (sql == s.byKeySQL.end())
    sql = s.byKeySQL.insert(&cls, QString("SELECT * FROM %1 WHERE pk = ?1").arg(cls.tableName()).toStdString());
  RecordStore::Statement select = RecordStore::sharedManager().prepare(*sql);
  if (!select) return nullptr;
  sqlite3_stmt* stmt = select.get();
  sqlite3_bind_int64(stmt, 1, pk);
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE)
      systemLog("Error reading table %s: %s\n", qPrintable(cls.tableName()), sqlite3_errmsg(connection()));
    return nullptr;
  }
  // Used only in the log when a column cannot be read.
  static const QString criteria = QStringLiteral("WHERE pk = ?1");
  return readRow(cls, stmt, *columnMap(cls, stmt), true, criteria);
}

std::shared_ptr<StoredRecord> StoredRecord::findFirstByCriteria(const RecordClass& cls, const QString& criteria,
                                                                const QVariantList& args) {
  // Reads every matching row with collections and keeps the first, so criteria may add LIMIT 1.
  QList<std::shared_ptr<StoredRecord>> found = findByCriteria(cls, criteria, args);
  return found.isEmpty() ? nullptr : found.first();
}

std::shared_ptr<StoredRecord> StoredRecord::findByPK(const RecordClass& cls, int pk) {
  // Goes through the general criteria path, so the key is bound by bindValue as a 64-bit integer.
  return findFirstByCriteria(cls, "WHERE pk = ?1", {pk});
}

int StoredRecord::countByCriteria(const RecordClass& cls, const QString& criteria, const QVariantList& args,
                                  bool* ok) {
  std::lock_guard guard(storeLock());
  if (ok) *ok = false;
  // Logs only the first time locksInitialised is found unset.
  if (!state().locksInitialised) {
    state().locksInitialised = true;
    systemLog("StoredRecord - Lock not created (creating)\n");
  }
  tableCheck(cls);
  QString query = QString("SELECT COUNT(*) FROM %1 %2").arg(cls.tableName(), criteria);
  RecordStore::Statement count = RecordStore::sharedManager().prepare(query);
  if (!count) {
    systemLog("%d: ************ Error determining count of rows in table %s countQuery %s \n", 0,
              qPrintable(cls.tableName()), qPrintable(query));
    return 0;
  }
  bindArguments(count.get(), args);
  int rc = sqlite3_step(count.get());
  // COUNT(*) always yields one row, read as an int.
  if (rc == SQLITE_ROW) {
    if (ok) *ok = true;
    return sqlite3_column_int(count.get(), 0);
  }
  if (rc != SQLITE_DONE) {
    systemLog("%d: ************ Error determining count of rows in table %s countQuery %s \n", 0,
              qPrintable(cls.tableName()), qPrintable(query));
    return 0;
  }
  // A count query that yields no row answers 0 with ok true.
  if (ok) *ok = true;
  return 0;
}

std::optional<QList<std::shared_ptr<StoredRecord>>> StoredRecord::findBy(const RecordClass& cls,
                                                                         const QString& property,
                                                                         const QVariant& value) {
  const RecordProperty* p = cls.property(property);
  // Answers nullopt for unknown properties, collections, blob properties and byte-array values. An
  // empty list means the search ran and matched nothing.
  if (!p || p->isCollection()) {
    systemLog("*** Can't search on property %s of %s\n", qPrintable(property), qPrintable(cls.name()));
    return std::nullopt;
  }
  if (p->storedInBlob() || value.typeId() == QMetaType::QByteArray) {
    systemLog("*** Can't search on BLOB fields\n");
    return std::nullopt;
  }
  // The value binds to ?1 through bindValue, so a record value is compared with its
  // "<class>-<key>" text.
  return findByCriteria(cls, QString("WHERE %1 = ?1").arg(p->columnName()), {value});
}

// Maps each non-NULL column text to its row key. QMap sorts by text itself, and among rows with
// the same text, the row stepped last wins.
QMap<QString, int> StoredRecord::sortedFieldValuesWithKeysForProperty(const RecordClass& cls,
                                                                      const QString& property) {
  std::lock_guard guard(storeLock());
  QMap<QString, int> values;
  const RecordProperty* p = cls.property(property);
  if (!p || p->isCollection()) {
    systemLog("*** Can't sort on property %s of %s\n", qPrintable(property), qPrintable(cls.name()));
    return values;
  }
  tableCheck(cls);
  RecordStore::Statement select = RecordStore::sharedManager().prepare(
      QString("SELECT pk, %1 FROM %2 ORDER BY %1").arg(p->columnName(), cls.tableName()));
  if (!select) return values;
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    if (sqlite3_column_type(select.get(), 1) == SQLITE_NULL) continue;
    values.insert(columnText(select.get(), 1), sqlite3_column_int(select.get(), 0));
  }
  return values;
}

// Runs work inside a transaction scope, as a savepoint when a save or delete is already open.
// commit() runs only when the scope began and work answered true, and otherwise the scope's
// destructor rolls back. With no connection it answers false, and report false keeps the failure
// from the write-failure handler.
bool StoredRecord::inTransaction(const std::function<bool()>& work, bool report) {
  std::lock_guard guard(storeLock());
  bool outermost = state().transactionDepth == 0;
  bool ok = false;
  if (sqlite3* db = connection()) {
    TransactionScope transaction(db);
    ok = transaction.began() && work() && transaction.commit();
  }
  if (!ok && outermost && report) RecordStore::sharedManager().reportWriteFailure();
  return ok;
}
