#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

// A library per test: a fresh base folder set as BaseDirectory, the store
// pointed at it, and the sqlite3 command-line tool as the independent view
// of what the file holds.
class OrraEvent;
class OrraMedia;
class OrraMediaPoster;

class LibraryTest : public ::testing::Test {
 public:
  static QString cliOn(const QString& file, const QString& sql);

 protected:
  void SetUp() override;
  void TearDown() override;

  QString base() const { return base_; }
  QString databasePath() const;
  // Runs the sqlite3 tool on the library (or another file) and answers its
  // standard output, trimmed.
  QString cli(const QString& sql) const { return cliOn(databasePath(), sql); }
  // Closes the connection so the next operation reads the file afresh.
  static void reopen();
  // Opens the library as start-up does and readies the records' locks;
  // false when the library was not ready.
  static bool openLibrary();

 private:
  QString base_;
};

namespace librarytest {
// The folder of tests/library/fixtures and of the migration scripts.
QString fixture(const QString& name);
QString resourcesFolder();
// Builds the fixture card (tests/media/card/make-card.sh) in a new folder
// below parent and answers the card's root; empty on failure.
QString makeCard(const QString& parent, const QString& name = QStringLiteral("CARD"));
// An unsaved media titled and named file, of the type, dated day March 2009 at noon.
std::shared_ptr<OrraMedia> unsavedMedia(const QString& file, int type, int day, qint64 size = 1000);
// A saved internal event dated day March 2009, with its folder and, in it,
// a small file and a saved movie record for each name.
std::shared_ptr<OrraEvent> internalEvent(const QString& title, int day, const QStringList& files = {});
// An event's poster as the library section shows it: dated firstDay 09:00 to
// lastDay 18:00 in May 2009, holding count media; its id is firstDay.
std::shared_ptr<OrraMediaPoster> eventPoster(const QString& title, int firstDay, int lastDay, int count);
// Byte-for-byte comparison with cmp(1).
bool sameBytes(const QString& a, const QString& b);
// Runs a program with an argument list, collecting its standard output and
// error; answers its exit status, -1 when it did not run or end normally.
// Spawned without QProcess, whose child confuses ThreadSanitizer's view of
// the parent, so threaded test programs may use it.
int runCapturing(const std::vector<std::string>& arguments, std::string& out, std::string& err);

// Makes a file or folder refuse writes while it lives, for root too: the
// permission bits as a user; as root, who passes them by, the immutable
// attribute (chattr +i). ok() is false, with why(), when that cannot be had
// here (a file system or container without the attribute).
class ReadOnlyPath {
 public:
  explicit ReadOnlyPath(const QString& path);
  ~ReadOnlyPath();
  ReadOnlyPath(const ReadOnlyPath&) = delete;
  ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;
  bool ok() const { return ok_; }
  std::string why() const { return why_; }

 private:
  QString path_;
  bool ok_ = false;
  bool immutable_ = false;
  unsigned mode_ = 0;
  std::string why_;
};
}  // namespace librarytest

#include <ostream>
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
