// Copies in flight: results in order, name clashes, failures, and a checksum that ignores how bytes arrive.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>
#include <thread>

#include "src/project/src/FileCopier.h"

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

// The copy's checksum is taken in write-sized pieces and the read-back's in
// whatever the file system answers: the value depends on the bytes only.
TEST(FileCopierTest, ChecksumDependsOnTheBytesNotOnTheirPieces) {
  const QByteArray bytes = randomBytes(1000, 7);
  auto sum = [](const QByteArray& data, std::vector<int> pieces) {
    FileCopier::Checksum checksum;
    int at = 0;
    for (int p : pieces) {
      checksum.add(reinterpret_cast<const unsigned char*>(data.constData()) + at, std::size_t(p));
      at += p;
    }
    checksum.add(reinterpret_cast<const unsigned char*>(data.constData()) + at, std::size_t(data.size() - at));
    return checksum.value();
  };
  const std::uint64_t whole = sum(bytes, {});
  for (const auto& pieces : std::vector<std::vector<int>>{{1}, {31, 1, 33}, {32, 32}, {7, 0, 500, 3}, {999}})
    EXPECT_EQ(sum(bytes, pieces), whole);
  QByteArray flipped = bytes;
  flipped[613] = char(flipped[613] ^ 0x10);
  EXPECT_NE(sum(flipped, {}), whole);
  EXPECT_NE(sum(bytes.left(999), {}), whole);
  EXPECT_NE(sum(bytes + QByteArray(1, '\0'), {}), whole);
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
