// Copies in flight: results in order, name clashes, failures, both copy roads and sources that change.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>
#include <thread>

#include "src/project/src/files/FileCopier.h"

namespace {

QByteArray randomBytes(qint64 size, unsigned seed) {
  std::mt19937 random(seed);
  QByteArray bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Same names from two folders, a missing source between good ones, an empty
// and a tiny file: each result comes in job order on the calling thread, the
// clash gets a free name instead of sharing a temporary file, the failure
// leaves nothing, and every copy holds its source's bytes and time.
TEST(FileCopierTest, CopyAllReportsInOrderAndKeepsEveryCopyApart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString card = dir.path() + "/card", event = dir.path() + "/event";
  QDir().mkpath(event);
  struct Case {
    QString source;
    qint64 size;  // -1: no such file
    QString expected;
  };
  const std::vector<Case> cases = {
      {card + "/100CANON/IMG_0001.JPG", 3 * (512 << 10) + 77, "IMG_0001.JPG"},
      {card + "/101CANON/IMG_0001.JPG", (9 << 20) + 5, "IMG_0001_2.JPG"},
      {card + "/101CANON/GONE.JPG", -1, QString()},
      {card + "/101CANON/TINY.THM", 5, "TINY.THM"},
      {card + "/102CANON/IMG_0001.JPG", 0, "IMG_0001_3.JPG"},
  };
  std::vector<FileCopier::Job> jobs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].size >= 0) {
      writeFile(cases[i].source, randomBytes(cases[i].size, unsigned(i)));
      const struct timespec times[2] = {{1000000000, 0}, {1300000000 + long(i), 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(cases[i].source).constData(), times, 0), 0);
    }
    jobs.push_back({cases[i].source, event, QFileInfo(cases[i].source).fileName()});
  }

  const auto caller = std::this_thread::get_id();
  std::vector<std::size_t> order;
  std::vector<FileCopier::Result> results;
  std::vector<std::uint64_t> lastDone(cases.size(), 0);
  bool wrongThread = false;
  FileCopier::copyAll(
      jobs,
      [&](std::size_t index, std::uint64_t done, std::uint64_t total, int ahead) {
        wrongThread |= std::this_thread::get_id() != caller;
        EXPECT_EQ(index, order.size() + std::size_t(ahead));  // earlier jobs are reported or counted ahead
        EXPECT_GE(done, lastDone[index]);
        EXPECT_EQ(total, std::uint64_t(cases[index].size));
        lastDone[index] = done;
      },
      [&](std::size_t index, const FileCopier::Result& result) {
        wrongThread |= std::this_thread::get_id() != caller;
        order.push_back(index);
        results.push_back(result);
      });
  EXPECT_FALSE(wrongThread);
  ASSERT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].source.toStdString());
    if (cases[i].size < 0) {
      EXPECT_FALSE(results[i].ok);
      EXPECT_FALSE(results[i].error.isEmpty());
      continue;
    }
    ASSERT_TRUE(results[i].ok) << results[i].error.toStdString();
    EXPECT_EQ(results[i].target, event + '/' + cases[i].expected);
    EXPECT_EQ(lastDone[i], std::uint64_t(cases[i].size));
    EXPECT_TRUE(readFile(results[i].target) == readFile(cases[i].source));
    EXPECT_EQ(QFileInfo(results[i].target).lastModified().toSecsSinceEpoch(), 1300000000 + qint64(i));
  }
  EXPECT_EQ(QDir(event).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

// Within one file system the kernel copies and both sides are read back;
// from another (a card) the bytes go through the copy's buffers. Either way
// the copy holds the source's bytes at sizes around the block boundaries,
// and a source that grows or shrinks once it is measured leaves nothing.
TEST(FileCopierTest, BothCopyRoadsKeepTheBytesAndRefuseASourceThatChangesSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString event = dir.path() + "/event";
  QDir().mkpath(event);
  std::vector<std::pair<const char*, QString>> roads = {{"same file system", dir.path() + "/card"}};
  // Memory-backed where the machine has it, so another file system than the event's.
  QTemporaryDir other("/dev/shm/kestrani-copier-XXXXXX");
  struct stat a, b;
  if (other.isValid() && ::stat(QFile::encodeName(other.path()).constData(), &a) == 0 &&
      ::stat(QFile::encodeName(event).constData(), &b) == 0 && a.st_dev != b.st_dev)
    roads.push_back({"other file system", other.path()});
  enum class Change { None, Grows, Shrinks };
  const qint64 block = 512 << 10;
  unsigned seed = 0;
  for (const auto& [road, card] : roads) {
    for (qint64 size : {qint64(1), block - 1, block + 1, 3 * block, qint64(9 << 20) + 5}) {
      for (Change change : {Change::None, Change::Grows, Change::Shrinks}) {
        SCOPED_TRACE(QString("%1, %2 bytes, change %3").arg(road).arg(size).arg(int(change)).toStdString());
        const QString source = card + QString("/CLIP%1.MTS").arg(++seed);
        const QByteArray bytes = randomBytes(size, seed);
        writeFile(source, bytes);
        bool changed = false;
        FileCopier::Result result = FileCopier::copyInto(source, event, QFileInfo(source).fileName(),
                                                         [&](std::uint64_t, std::uint64_t) {
          if (changed || change == Change::None) return;
          changed = true;
          QFile f(source);
          if (change == Change::Grows) {
            ASSERT_TRUE(f.open(QIODevice::Append));
            ASSERT_EQ(f.write("more"), 4);
          } else {
            ASSERT_TRUE(f.resize(size - 1));
          }
        });
        if (change == Change::None) {
          ASSERT_TRUE(result.ok) << result.error.toStdString();
          EXPECT_EQ(result.size, std::uint64_t(size));
          EXPECT_TRUE(readFile(result.target) == bytes);
          ASSERT_TRUE(QFile::remove(result.target));
        } else {
          EXPECT_FALSE(result.ok);
          EXPECT_EQ(int(result.fault), int(FileCopier::Fault::SourceChanged));
        }
        EXPECT_TRUE(QDir(event).entryList(QDir::Files | QDir::Hidden).isEmpty());
      }
    }
  }
}

// Sources that are not what a card should hold: a link (out of the card, or
// in a loop), a FIFO (never waited on), a name of 250 bytes. Only the regular
// file is copied, under its own name; the others leave nothing and say why.
TEST(FileCopierTest, CopiesOnlyRegularFilesAndAnyNameThatFits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString card = dir.path() + "/card", event = dir.path() + "/event";
  QDir().mkpath(event);
  writeFile(dir.path() + "/secret", "not for the library");
  const QString longName = QString(246, 'A') + ".MOV";
  ASSERT_EQ(QFile::encodeName(longName).size(), 250);
  writeFile(card + '/' + longName, randomBytes(70000, 3));
  ASSERT_TRUE(QFile::link(dir.path() + "/secret", card + "/SHADOW.MOV"));
  ASSERT_TRUE(QFile::link(card + "/L2.MOV", card + "/L1.MOV"));
  ASSERT_TRUE(QFile::link(card + "/L1.MOV", card + "/L2.MOV"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(card + "/PIPE.MOV").constData(), 0644), 0);
  const struct {
    const char* name;
    FileCopier::Fault fault;
  } cases[] = {{"SHADOW.MOV", FileCopier::Fault::Link},
               {"L1.MOV", FileCopier::Fault::Link},
               {"PIPE.MOV", FileCopier::Fault::NotRegular},
               {"GONE.MOV", FileCopier::Fault::SourceUnreadable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileCopier::Result result = FileCopier::copyInto(card + '/' + c.name, event, c.name);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(int(result.fault), int(c.fault));
  }
  EXPECT_TRUE(QDir(event).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());

  FileCopier::Result result = FileCopier::copyInto(card + '/' + longName, event, longName);
  ASSERT_TRUE(result.ok) << result.error.toStdString();
  EXPECT_EQ(result.target, event + '/' + longName);
  EXPECT_EQ(result.size, 70000u);
  EXPECT_TRUE(readFile(result.target) == readFile(card + '/' + longName));
  // The temporary name is short and of one length whatever the name.
  EXPECT_EQ(FileCopier::temporaryName(longName).size(), FileCopier::temporaryName("A.MOV").size());
  EXPECT_LE(QFile::encodeName(FileCopier::temporaryName(longName)).size(), 40);
  EXPECT_TRUE(FileCopier::isTemporaryName(FileCopier::temporaryName(longName)));
}
