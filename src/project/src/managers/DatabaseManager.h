#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

#include "src/project/src/managers/LibraryOpening.h"

class RecordStore;

// Opens and checks the library database at start-up and moves a library
// made in UTF-8 into a new UTF-16 library: the old file is kept under a
// backup name, the two migration scripts copy it, and the application is
// relaunched. Every step is checked; a failed step puts the old library
// back, and a migration interrupted by a crash is undone at the next start.
// It asks the user nothing: the question before the upgrade is part of what
// initDatabase answers, and the application asks it.
class DatabaseManager {
 public:
  // What the application supplies; tests record the calls instead.
  struct Hooks {
    // Arranges for the application to start again once this process ends.
    std::function<void()> relaunch;
    // Asks the application to terminate.
    std::function<void()> terminate;
  };

  DatabaseManager();
  static void setHooks(Hooks hooks);

  // The newest library layout this build reads and writes, kept in the
  // file's user_version. Raise it with every change of the stored form.
  static constexpr int kLibraryVersion = 1;

  // Opens (or creates) the library and checks it. A library made in UTF-8
  // is answered as UpgradeNeeded and left where it is, until the caller has
  // asked the outcome's question and calls upgradeLibrary(). Refused, leaving
  // the file as it is and the store closed for good, when the library cannot
  // be opened, read or written, or was made by a newer version; errorCode()
  // then names the error panel's code too.
  LibraryOpening initDatabase();
  // The upgrade initDatabase asked for: the library moves into a new UTF-16
  // library and the application is relaunched, or, when a step fails, the
  // old library is put back and used. Ready, or Refused when no library can
  // be opened afterwards. When initDatabase asked for no upgrade, it only
  // finishes the opening.
  LibraryOpening upgradeLibrary();
  int errorCode() const { return errorCode_; }
  RecordStore& database() const { return *mainDatabase_; }
  void startTesting() {}

  // Starts a detached waiter that starts the executable once process pid
  // has gone, polling every 0.2 s at most 3000 times.
  static bool scheduleRelaunch(qint64 pid, const QString& executable);

  // File names in the Database folder.
  static QString libraryFileName();
  static QString markerFileName() { return QStringLiteral("Kestrani-Migration.txt"); }
  static QString dumpFileName() { return QStringLiteral("Kestrani-Migration.sql"); }

 private:
  bool migrate(const QString& folder);
  void restoreBackup(const QString& folder, const QString& backupName);
  void recoverInterruptedMigration(const QString& folder);
  QMap<QString, int> tableCounts(bool* ok);
  QString encodingOfDatabase();
  // 0 when the library may be used, else the error panel's code.
  int checkLibrary();
  // The last step of every opening that leaves a library to use.
  LibraryOpening finishOpening();

  RecordStore* mainDatabase_;
  int errorCode_ = 0;
  // initDatabase found a UTF-8 library that upgradeLibrary has not moved yet.
  bool upgradePending_ = false;
};
