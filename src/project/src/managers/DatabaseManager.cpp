// Opens and checks the library database at start-up and migrates UTF-8 libraries to UTF-16.
#include "src/project/src/managers/DatabaseManager.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <stdio.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <mutex>

#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/store/RecordStore.h"
#include "src/project/src/files/ScriptRunner.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/base/SystemInformation.h"

namespace {

// Guards gHooks, which setHooks may replace from any thread while migrate reads it.
std::mutex gHooksLock;
DatabaseManager::Hooks gHooks;

// Answers a copy taken under the lock, so migrate keeps calling the hooks it read even if setHooks
// runs while it works.
DatabaseManager::Hooks hooks() {
  std::lock_guard guard(gHooksLock);
  return gHooks;
}

// Fails rather than replace a file already under the new name.
bool moveWithoutReplacing(const QString& from, const QString& to) {
  QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
  // renameat2 with RENAME_NOREPLACE moves the file in one step within a file system and fails when
  // the target name is taken. On any failure errno is left set, and migrate logs strerror(errno)
  // from it.
  return renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0;
}

// Removes the library along with SQLite's side files (rollback journal, write-ahead log and its
// shared memory), so a file moved back under this name is not paired with a journal or log of the
// copy that stood there. A removal that finds no file simply fails.
void removeWithJournal(const QString& path) {
  QFile::remove(path);
  QFile::remove(path + "-journal");
  QFile::remove(path + "-wal");
  QFile::remove(path + "-shm");
}

bool isBackupName(const QString& name) {
  // Only names migrate can choose pass: Kestrani-Backup.sqlite3 or
  // Kestrani-Backup-<digits>.sqlite3. A marker holding anything else, such as a path with a slash,
  // counts as naming no backup.
  static const QRegularExpression pattern(QStringLiteral("^Kestrani-Backup(-[0-9]+)?\\.sqlite3$"));
  return pattern.match(name).hasMatch();
}

// Run by /bin/sh with $1 the pid and $2 the executable. It polls with kill -0 until the process is
// gone and then execs the executable. If the process is still alive after 3000 polls of 0.2 s (600
// s, ten minutes), nothing is started.
const char* kRelaunchScript =
    "i=0\n"
    "while [ \"$i\" -lt 3000 ] && kill -0 \"$1\" 2>/dev/null; do\n"
    "  sleep 0.2\n"
    "  i=$((i + 1))\n"
    "done\n"
    "kill -0 \"$1\" 2>/dev/null || exec \"$2\"\n";

}  // namespace

// Later code does not keep this pointer across a reset: initDatabase, migrate and restoreBackup
// fetch RecordStore::sharedManager() again after each resetDatabase.
DatabaseManager::DatabaseManager() : mainDatabase_(&RecordStore::sharedManager()) {}

void DatabaseManager::setHooks(Hooks h) {
  std::lock_guard guard(gHooksLock);
  gHooks = std::move(h);
}

QString DatabaseManager::libraryFileName() { return QString("%1.sqlite3").arg(Bundle::name()); }

bool DatabaseManager::scheduleRelaunch(qint64 pid, const QString& executable) {
  // "kestrani-relaunch" becomes the script's $0, so pid and executable arrive as $1 and $2. The
  // answer tells only whether the shell started, not whether the relaunch will happen.
  return QProcess::startDetached("/bin/sh",
                                 {"-c", QString::fromLatin1(kRelaunchScript), "kestrani-relaunch",
                                  QString::number(pid), executable});
}

QString DatabaseManager::encodingOfDatabase() {
  RecordStore::Statement pragma = mainDatabase_->prepare("PRAGMA encoding");
  if (!pragma || sqlite3_step(pragma.get()) != SQLITE_ROW) return QString();
  const unsigned char* text = sqlite3_column_text(pragma.get(), 0);
  return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Maps each user table's name to its row count. Tables named sqlite_% are left out because SQLite
// keeps them itself. On any error *ok stays false and the partial map is answered, so callers must
// test ok before comparing maps.
QMap<QString, int> DatabaseManager::tableCounts(bool* ok) {
  QMap<QString, int> counts;
  *ok = false;
  QStringList tables;
  {
    RecordStore::Statement list = mainDatabase_->prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    if (!list) return counts;
    int rc;
    while ((rc = sqlite3_step(list.get())) == SQLITE_ROW) {
      tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)));
    }
    if (rc != SQLITE_DONE) return counts;
  }
  for (const QString& table : tables) {
    // Quotes the identifier by doubling inner quotes: a table named a"b becomes "a""b", so any
    // table name gives a valid statement.
    QString quoted = '"' + QString(table).replace('"', "\"\"") + '"';
    RecordStore::Statement count = mainDatabase_->prepare("SELECT COUNT(*) FROM " + quoted);
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW) return counts;
    counts.insert(table, sqlite3_column_int(count.get(), 0));
  }
  *ok = true;
  return counts;
}

// Runs before the store opens the library. A marker left by migrate means a migration did not
// finish. If the backup it names still exists, the library name holds a partial copy, which is
// deleted before the backup is moved back. Otherwise the crash came before the move, and the
// library is still the original. The marker and dumps go only when nothing is left to restore.
void DatabaseManager::recoverInterruptedMigration(const QString& folder) {
  QDir dir(folder);
  QFile marker(dir.filePath(markerFileName()));
  if (!marker.exists()) return;
  QString backupName;
  // 256 bytes is enough for any name migrate writes. An unreadable marker leaves backupName empty
  // and takes the else branch.
  if (marker.open(QIODevice::ReadOnly)) backupName = QString::fromUtf8(marker.read(256)).trimmed();
  marker.close();
  QString library = dir.filePath(libraryFileName());
  if (isBackupName(backupName) && QFileInfo::exists(dir.filePath(backupName))) {
    // The old library was moved aside: whatever stands under the library's
    // name is a half-made copy.
    removeWithJournal(library);
    bool restored = moveWithoutReplacing(dir.filePath(backupName), library);
    systemLog("Interrupted library migration: restoring %s ... Success ?<%s>\n", qPrintable(backupName),
              restored ? "Y" : "N");
    if (!restored) return;  // keep the marker; nothing is lost
  } else {
    systemLog("Interrupted library migration before the library was moved; nothing to restore\n");
  }
  // Part 1's dump and its temporary file are removed only once the library stands under its own
  // name again.
  QFile::remove(dir.filePath(dumpFileName()));
  QFile::remove(dir.filePath(dumpFileName() + ".tmp"));
  QFile::remove(marker.fileName());
}

// Reads the library before anything is written to it; the stamp of the
// layout is the first write and the proof that writes reach the file.
int DatabaseManager::checkLibrary() {
  QString path = mainDatabase_->databaseFilepath();
  struct stat st {};
  // stat runs first, so a path that exists but is a directory or another non-regular file is
  // refused before SQLite opens it.
  bool exists = stat(QFile::encodeName(path).constData(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    systemLog("The library %s is not a file\n", qPrintable(path));
    return ErrorPanel::kLibraryCannotReadCode;
  }
  sqlite3* db = mainDatabase_->database();
  // With no connection, an existing file could not be read. A missing file could not be created,
  // which counts as a write error.
  if (!db) return exists ? ErrorPanel::kLibraryCannotReadCode : ErrorPanel::kLibraryCannotWriteCode;
  // Reading the schema checks the header, the file's length against it
  // (a library cut short) and the schema itself; a whole-file check would
  // cost a 10,000-media library a few hundred milliseconds at every start.
  {
    RecordStore::Statement schema = mainDatabase_->prepare("SELECT count(*) FROM sqlite_master");
    if (!schema || sqlite3_step(schema.get()) != SQLITE_ROW) {
      systemLog("The library %s cannot be read: %s\n", qPrintable(path), sqlite3_errmsg(db));
      return ErrorPanel::kLibraryCannotReadCode;
    }
  }
  // A new empty file has user_version 0, so it passes the checks below and is stamped with
  // kLibraryVersion.
  int version = 0;
  {
    RecordStore::Statement read = mainDatabase_->prepare("PRAGMA user_version");
    if (!read || sqlite3_step(read.get()) != SQLITE_ROW) return ErrorPanel::kLibraryCannotReadCode;
    version = sqlite3_column_int(read.get(), 0);
  }
  if (version > kLibraryVersion) {
    systemLog("The library %s has layout %d; this version knows up to %d\n", qPrintable(path), version,
              kLibraryVersion);
    return ErrorPanel::kLibraryNewerVersionCode;
  }
  if (version < 0) {
    systemLog("The library %s has layout %d, which no version made\n", qPrintable(path), version);
    return ErrorPanel::kLibraryCannotReadCode;
  }
  // Example: a file at layout 0 or 1 is stamped 1, while one at 2 was turned away above with the
  // newer-version code.
  if (!mainDatabase_->executeUpdateSQL(QString("PRAGMA user_version = %1").arg(kLibraryVersion))) {
    return ErrorPanel::kLibraryCannotWriteCode;
  }
  return 0;
}

// Recovery runs before the store is touched, so checkLibrary sees a restored file. A refused
// library is closed through refuseDatabase and left closed. A UTF-8 library under 10.6 or later is
// answered without finishOpening, and upgradeLibrary does that step later.
LibraryOpening DatabaseManager::initDatabase() {
  // Clears the state of any earlier call, so each opening starts from scratch.
  errorCode_ = 0;
  upgradePending_ = false;
  QString folder = LibraryPaths::databaseFolder();
  if (!QDir().mkpath(folder)) systemLog("Cannot create the folder %s\n", qPrintable(folder));
  systemLog("Initializing Database %s \n", qPrintable(folder));
  recoverInterruptedMigration(folder);
  // Fetched again because recovery may have replaced the file under the library's name.
  mainDatabase_ = &RecordStore::sharedManager();
  if (int code = checkLibrary()) {
    errorCode_ = code;
    mainDatabase_->refuseDatabase();
    systemLog("The library is left as it is and not opened again\n");
    return LibraryOpening::refused(code);
  }
  // Below 10.6 the encoding is not read and no upgrade is offered.
  if (!SystemInformation::isOSVersion106OrLater()) {
    systemLog("Running under 10.5 Leopard.\n");
  } else {
    QString encoding = encodingOfDatabase();
    systemLog("Running under 10.6 Snow Leopard. Database is <%s> \n", qPrintable(encoding));
    // Nothing moves before the user has been told.
    if (encoding == "UTF-8") {
      upgradePending_ = true;
      return LibraryOpening::upgradeNeeded();
    }
  }
  return finishOpening();
}

// migrate's result is not needed here. On success the application is already set to relaunch and
// quit, and on failure the old library is back. Either way, finishOpening decides the answer.
LibraryOpening DatabaseManager::upgradeLibrary() {
  if (upgradePending_) {
    upgradePending_ = false;
    migrate(LibraryPaths::databaseFolder());
  }
  return finishOpening();
}

LibraryOpening DatabaseManager::finishOpening() {
  // Refused with the read code when the store holds no connection, for example when restoreBackup
  // could not put a library back.
  if (!mainDatabase_->database()) {
    errorCode_ = ErrorPanel::kLibraryCannotReadCode;
    return LibraryOpening::refused(errorCode_);
  }
  // Saves run on workers too: the panel is queued, never waited for.
  mainDatabase_->setWriteFailureHandler([] { ErrorPanel::post(ErrorPanel::kLibrarySaveFailedCode); });
  return LibraryOpening::ready();
}

// Called after the library was moved aside. It closes the store, deletes whatever the scripts left
// under the library's name and moves the backup back without replacing. If the move fails, the
// marker stays, so recoverInterruptedMigration tries again at the next start.
void DatabaseManager::restoreBackup(const QString& folder, const QString& backupName) {
  QDir dir(folder);
  mainDatabase_->resetDatabase();
  QString library = dir.filePath(libraryFileName());
  removeWithJournal(library);
  bool restored = moveWithoutReplacing(dir.filePath(backupName), library);
  systemLog("Library migration failed; restoring %s ... Success ?<%s>\n", qPrintable(backupName),
            restored ? "Y" : "N");
  if (restored) {
    QFile::remove(dir.filePath(dumpFileName()));
    QFile::remove(dir.filePath(dumpFileName() + ".tmp"));
    QFile::remove(dir.filePath(markerFileName()));
  }
  mainDatabase_ = &RecordStore::sharedManager();
  // Has the store open whichever file now carries the library's name.
  mainDatabase_->database();
}

// In order, it counts rows, picks a free backup name, writes the marker, moves the library to the
// backup, and has Part 1 dump the backup. It then opens a new library that Part 2 fills, compares
// counts and encoding, and relaunches. The marker is written before the move, so a crash between
// any later steps can be undone. Every failure after the move calls restoreBackup.
bool DatabaseManager::migrate(const QString& folder) {
  Hooks h = hooks();
  QDir dir(folder);
  QString library = dir.filePath(libraryFileName());
  bool counted = false;
  // Counted before anything moves, for the comparison after Part 2.
  QMap<QString, int> before = tableCounts(&counted);
  if (!counted) {
    systemLog("Library migration: cannot count the rows of the library; left as it is\n");
    return false;
  }

  // An earlier backup is never replaced.
  QString backupName = QString("%1.sqlite3").arg("Kestrani-Backup");
  // Example: with Kestrani-Backup.sqlite3 and Kestrani-Backup-2.sqlite3 present, the loop settles
  // on Kestrani-Backup-3.sqlite3.
  for (int n = 2; QFileInfo::exists(dir.filePath(backupName)); ++n) {
    backupName = QString("Kestrani-Backup-%1.sqlite3").arg(n);
  }
  {
    // QSaveFile writes to a temporary file and renames it on commit, so the marker is either whole
    // or absent, never a cut-off name.
    QSaveFile marker(dir.filePath(markerFileName()));
    QByteArray name = backupName.toUtf8() + '\n';
    if (!marker.open(QIODevice::WriteOnly) || marker.write(name) != name.size() || !marker.commit()) {
      systemLog("Library migration: cannot write %s; left as it is\n", qPrintable(markerFileName()));
      return false;
    }
  }

  // The store must let go of the file before it is renamed.
  mainDatabase_->resetDatabase();
  bool moved = moveWithoutReplacing(library, dir.filePath(backupName));
  systemLog("RESULT %s: moveError %s Success ?<%s>\n", "-[DatabaseManager initDatabase]",
            moved ? "(null)" : strerror(errno), moved ? "Y" : "N");
  if (!moved) {
    // Nothing moved, so the marker goes and the store opens the untouched library again.
    QFile::remove(dir.filePath(markerFileName()));
    mainDatabase_->database();
    return false;
  }

  systemLog("Running Update script Part 1 ...\n");
  bool ok = ScriptRunner::runScript("migrateDatabase-Part1.sh", folder,
                                    {dir.filePath(backupName), dir.filePath(dumpFileName())});
  systemLog("Running Update script Part 1 done. \n");
  // Part 1 must leave the library's name free and produce the dump. Anything else means Part 2
  // would not start from what it expects.
  if (!ok || QFileInfo::exists(library) || !QFileInfo::exists(dir.filePath(dumpFileName()))) {
    restoreBackup(folder, backupName);
    return false;
  }

  // Reset and fetched again, so the store opens a new file under the library's name for Part 2 to
  // fill.
  mainDatabase_->resetDatabase();
  mainDatabase_ = &RecordStore::sharedManager();
  if (!mainDatabase_->database()) {
    restoreBackup(folder, backupName);
    return false;
  }
  mainDatabase_->setLockingMode(1);
  StoredRecord::initLocks();
  OrraEvent::count();

  systemLog("Running Update script Part 2 ...\n");
  ok = ScriptRunner::runScript("migrateDatabase-Part2.sh", folder, {library, dir.filePath(dumpFileName())});
  systemLog("Running Update script Part 2 done. \n");
  // The new file must hold every table of the old one with as many rows.
  QMap<QString, int> after = tableCounts(&counted);
  QString encoding = encodingOfDatabase();
  // Example: a table with 120 rows before and 119 after makes the maps differ, and the backup is
  // restored. A missing table, a failed count or a "UTF-8" answer restores it too.
  if (!ok || !counted || after != before || !encoding.startsWith("UTF-16")) {
    systemLog("Library migration: the new library does not match the old one (encoding <%s>)\n",
              qPrintable(encoding));
    restoreBackup(folder, backupName);
    return false;
  }
  // The backup is kept. Once the marker is gone, the next start sees no interrupted migration.
  QFile::remove(dir.filePath(dumpFileName()));
  QFile::remove(dir.filePath(markerFileName()));

  // Tests supply hooks. Without them, the detached shell waits for this pid to end and then starts
  // the bundle's executable.
  if (h.relaunch) {
    h.relaunch();
  } else {
    scheduleRelaunch(getpid(), Bundle::executablePath());
  }
  if (h.terminate) {
    h.terminate();
  } else if (QCoreApplication* app = QCoreApplication::instance()) {
    // Queued, so quit runs from the event loop after migrate and its callers have returned, not
    // inside this call.
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
  }
  return true;
}
