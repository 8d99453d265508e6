// The process's one SQLite connection to the library database and its statement cache.
#include "src/project/src/store/RecordStore.h"

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/SystemInformation.h"

namespace {

// Another process (the migration scripts, a backup tool) may hold the file's
// lock for a moment; wait for it rather than fail the statement.
constexpr int kBusyTimeoutMs = 10000;

// The pages of the file; -1 when it cannot be read as a database.
int pageCount(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int pages = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    pages = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return pages;
}

}  // namespace

RecordStore::Statement::Statement(Statement&& other) noexcept
    : store_(other.store_), idle_(other.idle_), stmt_(other.stmt_), generation_(other.generation_) {
  other.stmt_ = nullptr;
}

RecordStore::Statement& RecordStore::Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    store_ = other.store_;
    idle_ = other.idle_;
    stmt_ = other.stmt_;
    generation_ = other.generation_;
    other.stmt_ = nullptr;
  }
  return *this;
}

RecordStore::Statement::~Statement() { release(); }

void RecordStore::Statement::release() {
  if (stmt_) store_->giveBack(idle_, stmt_, generation_);
  stmt_ = nullptr;
}

RecordStore& RecordStore::sharedManager() {
  static RecordStore store;
  return store;
}

QString RecordStore::databaseFilepath() {
  std::lock_guard guard(lock_);
  if (databaseFilepath_.isEmpty()) {
    databaseFilepath_ = UserDefaults::standard().stringForKey("BaseDirectory") + "/Database/" +
                        QString("%1.sqlite3").arg(Bundle::name());
  }
  return databaseFilepath_;
}

sqlite3* RecordStore::database() {
  {
    std::lock_guard guard(lock_);
    if (!firstCall_ && database_) return database_;
  }
  QString path = databaseFilepath();
  std::lock_guard guard(lock_);
  if (database_) return database_;
  if (refused_) return nullptr;
  firstCall_ = false;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    systemLog("Failed to open database with message '%s'.\n", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  database_ = db;
  ++generation_;
  // Both decide the encoding and the vacuum mode of a new library. On a
  // file that has pages they are left out: the vacuum mode's pragma writes
  // to an existing library, and start-up reads a library before any write.
  if (pageCount(db) != 0) return database_;
  const char* encoding = SystemInformation::isOSVersion106OrLater() ? "PRAGMA encoding = \"UTF-16\""
                                                                     : "PRAGMA encoding = \"UTF-8\"";
  for (const char* pragma : {encoding, "PRAGMA auto_vacuum=1"}) {
    char* message = nullptr;
    if (sqlite3_exec(db, pragma, nullptr, nullptr, &message) != SQLITE_OK) {
      systemLog("Failed to execute SQL \"%s\" with message '%s'.\n", pragma, message ? message : "");
    }
    sqlite3_free(message);
  }
  return database_;
}

bool RecordStore::executeUpdateSQL(const QString& sql) {
  sqlite3* db = database();
  QByteArray text = sql.toUtf8();
  if (!db) {
    systemLog("Failed to execute SQL \"%s\" with message '%s'.\n", text.constData(), "no database");
    return false;
  }
  char* message = nullptr;
  int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    systemLog("Failed to execute SQL \"%s\" with message '%s'.\n", text.constData(),
              message ? message : sqlite3_errstr(rc));
  }
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

void RecordStore::closeLocked() {
  for (auto& [sql, list] : idle_) {
    for (sqlite3_stmt* stmt : list) sqlite3_finalize(stmt);
  }
  idle_.clear();
  // A statement still lent out is finalized when it comes back; the handle
  // closes then.
  if (database_) sqlite3_close_v2(database_);
  database_ = nullptr;
}

void RecordStore::resetDatabase() {
  std::lock_guard guard(lock_);
  closeLocked();
}

void RecordStore::refuseDatabase() {
  std::lock_guard guard(lock_);
  closeLocked();
  refused_ = true;
}

bool RecordStore::refused() {
  std::lock_guard guard(lock_);
  return refused_;
}

void RecordStore::setWriteFailureHandler(WriteFailureHandler handler) {
  std::lock_guard guard(lock_);
  writeFailureHandler_ = std::move(handler);
}

void RecordStore::reportWriteFailure() {
  WriteFailureHandler handler;
  {
    std::lock_guard guard(lock_);
    handler = writeFailureHandler_;
  }
  if (handler) handler();
}

void RecordStore::forgetDatabaseFilepath() {
  std::lock_guard guard(lock_);
  closeLocked();
  databaseFilepath_.clear();
  firstCall_ = true;
  refused_ = false;
}

bool RecordStore::vacuum() { return executeUpdateSQL("VACUUM"); }

// SQLite knows the modes by name (NORMAL, EXCLUSIVE); a number is read as a
// query of the mode, so the application's 1 leaves the normal mode, which the
// migration scripts need to open the file beside us.
bool RecordStore::setLockingMode(int mode) { return executeUpdateSQL(QString("PRAGMA locking_mode=%1").arg(mode)); }

bool RecordStore::setCacheSize(int pages) { return executeUpdateSQL(QString("PRAGMA cache_size=%1").arg(pages)); }

bool RecordStore::setAutoVacuum(int mode) { return executeUpdateSQL(QString("PRAGMA auto_vacuum=%1").arg(mode)); }

std::uint64_t RecordStore::connectionGeneration() {
  std::lock_guard guard(lock_);
  return generation_;
}

RecordStore::Statement RecordStore::prepare(const QString& sql) { return prepare(sql.toStdString()); }

RecordStore::Statement RecordStore::prepare(const std::string& sql) {
  sqlite3* db = database();
  if (!db) {
    systemLog("Failed to prepare SQL \"%s\" with message '%s'.\n", sql.c_str(), "no database");
    return Statement();
  }
  std::lock_guard guard(lock_);
  if (database_ != db) return Statement();
  auto it = idle_.try_emplace(sql).first;
  if (!it->second.empty()) {
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return Statement(this, &it->second, stmt, generation_);
  }
  const std::string& text = it->first;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    systemLog("Failed to prepare SQL \"%s\" with message '%s'.\n", text.c_str(), sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return Statement();
  }
  return Statement(this, &it->second, stmt, generation_);
}

void RecordStore::giveBack(std::vector<sqlite3_stmt*>* idle, sqlite3_stmt* stmt, std::uint64_t generation) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  std::lock_guard guard(lock_);
  if (generation != generation_ || !database_) {
    sqlite3_finalize(stmt);
    return;
  }
  idle->push_back(stmt);
}
