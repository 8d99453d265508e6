#pragma once

#include <sqlite3.h>

#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The one SQLite connection of the process to the library database
// (<base>/Database/<bundle name>.sqlite3).
class RecordStore {
 public:
  // A prepared statement lent from the store's cache; given back (reset, its
  // bindings cleared) when it goes out of scope.
  class Statement {
   public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

   private:
    friend class RecordStore;
    // idle is the store's list of idle statements of that text, kept while
    // the connection of that generation is open.
    Statement(RecordStore* store, std::vector<sqlite3_stmt*>* idle, sqlite3_stmt* stmt, std::uint64_t generation)
        : store_(store), idle_(idle), stmt_(stmt), generation_(generation) {}
    void release();

    RecordStore* store_ = nullptr;
    std::vector<sqlite3_stmt*>* idle_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::uint64_t generation_ = 0;
  };

  static RecordStore& sharedManager();

  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Computed on first use from the user default BaseDirectory and kept.
  QString databaseFilepath();
  // The connection, opened (and the file created) when needed; null when the
  // file cannot be opened.
  sqlite3* database();

  // Runs one statement without result rows; logs and answers false on failure.
  bool executeUpdateSQL(const QString& sql);
  // Closes the connection; the next database() opens the file again.
  void resetDatabase();
  bool vacuum();
  bool setLockingMode(int mode);
  bool setCacheSize(int pages);
  bool setAutoVacuum(int mode);

  // Prepares (or takes from the cache) a statement on the connection; an
  // empty statement, logged with SQLite's message, when that fails.
  Statement prepare(const QString& sql);
  Statement prepare(const std::string& sql);
  Statement prepare(const char* sql) { return prepare(std::string(sql)); }

  // Grows by one with every connection opened.
  std::uint64_t connectionGeneration();

  // Closes the connection and opens the file no more: a library found
  // unfit at start-up is never written. forgetDatabaseFilepath lifts it.
  void refuseDatabase();
  bool refused();

  // Told of every save or delete that failed, on the thread that made it,
  // with the store lock held: it must not wait for another thread.
  using WriteFailureHandler = std::function<void()>;
  void setWriteFailureHandler(WriteFailureHandler handler);
  void reportWriteFailure();

  // Tests use a library per test: forget the kept path and the connection.
  void forgetDatabaseFilepath();

 private:
  RecordStore() = default;
  sqlite3* openLocked();
  void closeLocked();
  void giveBack(std::vector<sqlite3_stmt*>* idle, sqlite3_stmt* stmt, std::uint64_t generation);

  std::mutex lock_;
  QString databaseFilepath_;
  sqlite3* database_ = nullptr;
  bool firstCall_ = true;
  bool refused_ = false;
  WriteFailureHandler writeFailureHandler_;
  std::uint64_t generation_ = 0;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
};
