// Marks event folders while an import copies into them, and cleans what an interrupted import left.
#include "src/project/src/import/ImportJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <mutex>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/files/FileCopier.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"

namespace {

// A journal lists at most this many bytes of names; a longer one is not ours.
constexpr qint64 kMaxJournal = 16 << 20;

// Folders of imports of this process, from before their folder exists.
std::mutex gActiveLock;
QSet<QString>& active() {
  static QSet<QString>* folders = new QSet<QString>;
  return *folders;
}

bool isActive(const QString& folder) {
  std::lock_guard guard(gActiveLock);
  return active().contains(folder);
}

bool isRegularFile(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeFile(const QString& path, const char* what) {
  const bool removed = ::unlink(QFile::encodeName(path).constData()) == 0;
  systemLog("Interrupted import: removing %s <%s> ... Success ? %s\n", what, qPrintable(path), removed ? "YES" : "NO");
  return removed;
}

}  // namespace

ImportJournal::ImportJournal(const QString& folder) : folder_(QDir::cleanPath(folder)) {
  std::lock_guard guard(gActiveLock);
  active().insert(folder_);
}

ImportJournal::~ImportJournal() {
  if (fd_ >= 0) ::close(fd_);
  std::lock_guard guard(gActiveLock);
  active().remove(folder_);
}

bool ImportJournal::write(const QStringList& names) {
  QByteArray text;
  // One name a line; encoded, so a name with a line break stays one name.
  for (const QString& name : names) text += QUrl::toPercentEncoding(name) + '\n';
  if (fd_ >= 0) ::close(fd_);
  // Locked before it holds anything: the clean-up never takes a journal
  // being written for an interrupted one. Cut short by a kill, it lists fewer
  // names, which only keeps more files.
  fd_ = ::open(QFile::encodeName(folder_ + '/' + kFileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
               0644);
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) return false;
  const char* data = text.constData();
  qsizetype left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, std::size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= n;
  }
  return ::fsync(fd_) == 0;
}

void ImportJournal::finish() {
  QFile::remove(folder_ + '/' + kFileName);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ImportJournal::isListedName(const QString& fileName, const QStringList& names) {
  if (names.contains(fileName)) return true;
  // The variants FileCopier::uniqueName makes: stem_N.ext with N from 2.
  static const QRegularExpression variant(QStringLiteral("^(.*)_([2-9]|[1-9][0-9]+)(\\.[^.]*)?$"),
                                          QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = variant.match(fileName);
  if (!match.hasMatch()) return false;
  const QString base = match.captured(1) + match.captured(3);
  return names.contains(base);
}

int ImportJournal::cleanUp() {
  const QString library = LibraryPaths::baseDirectory() + "/Library";
  const QStringList events = QDir(library).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
  static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
  int removed = 0;
  for (const QString& key : events) {
    if (!number.match(key).hasMatch()) continue;
    const QString folder = QDir::cleanPath(library + '/' + key);
    if (isActive(folder)) continue;
    // A journal another process holds locked is a live import's.
    QFile journal(folder + '/' + kFileName);
    if (journal.open(QIODevice::ReadOnly) && ::flock(journal.handle(), LOCK_EX | LOCK_NB) != 0) continue;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Our temporaries are ours wherever they lie in the library (a journal
    // being written has one too).
    const QString journalPart = QString::fromLatin1(kFileName) + '.';
    for (const QString& name : entries) {
      if ((FileCopier::isTemporaryName(name) || name.startsWith(journalPart)) && isRegularFile(folder + '/' + name) &&
          removeFile(folder + '/' + name, "the part"))
        ++removed;
    }
    if (!journal.isOpen() || journal.size() > kMaxJournal) continue;
    QStringList names;
    for (const QByteArray& line : journal.readAll().split('\n'))
      if (!line.isEmpty()) names << QUrl::fromPercentEncoding(line);

    // Copies no media row references: the import died between the copy and
    // the record. Only names the journal lists, so a file the user put here is kept.
    const int pk = key.toInt();
    bool readable = true;
    for (const QString& name : entries) {
      if (name.startsWith('.') || !isListedName(name, names) || !isRegularFile(folder + '/' + name)) continue;
      bool ok = false;
      const int rows = OrraMedia::countByCriteria("WHERE event_id = ?1 AND file_name = ?2", {pk, name}, &ok);
      if (!ok) {
        readable = false;
        break;
      }
      if (rows == 0 && removeFile(folder + '/' + name, "the copy without a record")) ++removed;
    }
    if (!readable) continue;
    // The event of an import that saved nothing goes too.
    bool ok = false;
    const int media = OrraMedia::countByCriteria("WHERE event_id = ?1", {pk}, &ok);
    if (!ok) continue;
    if (media == 0) {
      bool found = false;
      const auto event = OrraEvent::findByCriteria("WHERE pk = ?1", {pk}, &found);
      if (!found) continue;
      if (!event.isEmpty()) {
        systemLog("Interrupted import: removing the empty event %d\n", pk);
        if (!event.first()->deleteEvent()) continue;
        ++removed;
      }
      QFile::remove(journal.fileName());
      QDir().rmdir(folder);  // only when nothing else is left in it
    } else {
      QFile::remove(journal.fileName());
    }
  }
  return removed;
}
