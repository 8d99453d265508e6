// Tests: the file streams over random scripts, their failures, patching in place, split files, large seeks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "support/core/StreamTestSupport.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFile64.h"
#include "videotools/core/VDFilePipeStream.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDFileStreamOut.h"
#include "videotools/core/VDMultiFileStream.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

namespace fs = std::filesystem;
using streamtest::randomBytes;
using streamtest::writeFile;

namespace {

// Each test gets a fresh temporary directory. TearDown deletes it along with every file the test
// made.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testmedia::tempDir("streams"); }
  void TearDown() override { fs::remove_all(dir); }
  // Writes bytes to name inside the test directory and returns the full path.
  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string p = dir + "/" + name;
    writeFile(p, bytes);
    return p;
  }
  std::string dir;
};

// Random reads, peeks, backups and seeks over a stream, checked against the
// bytes read straight from the file.
void runScript(VDByteStream& s, const std::vector<uint8_t>& expect, uint32_t seed, int ops) {
  // The seed fixes the whole sequence of operations, so a failure reported with its seed can be
  // replayed.
  std::mt19937 rng(seed);
  s.seekAbsolute(0);
  // pos mirrors the stream position, maxPos is the furthest position reached, and sinceSeek counts
  // bytes read since the last seek. Backups are kept within the last two.
  size_t pos = 0, maxPos = 0, sinceSeek = 0;
  std::vector<unsigned char> buf(70000);
  for (int i = 0; i < ops; ++i) {
    // 30% single-byte reads, 30% block reads, 20% backups (half of them followed by a peek), and
    // 20% seeks.
    const int op = static_cast<int>(rng() % 10);
    if (op < 3) {
      if (pos >= expect.size()) {
        ASSERT_TRUE(s.isEOS());
        continue;
      }
      ASSERT_EQ(s.readByte(), expect[pos]) << "seed " << seed << " pos " << pos;
      ++pos;
      ++sinceSeek;
    } else if (op < 6) {
      // Op 5 asks for up to 70000 bytes, which reaches across many refills; op 3 and op 4 stay
      // under 300 bytes.
      const int n = static_cast<int>(rng() % (op == 5 ? 70000 : 300));
      const int got = s.readBytes(n, buf.data());
      // Expected count is min(n, bytes left), where bytes left is zero once a seek has gone past
      // the end.
      const size_t want = std::min<size_t>(static_cast<size_t>(n), expect.size() - std::min(pos, expect.size()));
      ASSERT_EQ(static_cast<size_t>(got), want) << "seed " << seed;
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, expect.begin() + static_cast<long>(pos)));
      pos += want;
      sinceSeek += want;
    } else if (op < 8) {
      // backupSize counts from the furthest byte read, so the distance already backed up is
      // subtracted. No backup may pass the last seek. For example, backupSize 2048, maxPos 5000,
      // pos 4900 and sinceSeek 3000 give room 1948.
      const size_t room = std::min<size_t>(static_cast<size_t>(s.backupSize()) - (maxPos - pos), sinceSeek);
      const int n = static_cast<int>(rng() % (room + 1));
      s.backup(n);
      pos -= static_cast<size_t>(n);
      sinceSeek -= static_cast<size_t>(n);
      if (op == 7 && pos < expect.size()) {  // peek
        ASSERT_EQ(s.readByte(), expect[pos]);
        s.backup(1);
      }
    } else {
      // Seeks up to 9 bytes past the end, where the stream must report end of stream.
      pos = rng() % (expect.size() + 10);
      s.seekAbsolute(pos);
      sinceSeek = 0;
      // The backup room starts again from the seek point.
      maxPos = pos;
      ASSERT_EQ(s.isEOS(), pos >= expect.size());
    }
    maxPos = std::max(maxPos, pos);
    ASSERT_EQ(s.getStreamPos(), pos);
    if (pos >= expect.size()) {
      ASSERT_TRUE(s.isEOS());
    }
  }
}

}  // namespace

TEST_F(FileStreamTest, RandomScriptOverClip) {
  std::string clip = streamtest::someClip();
  // If no clip is available, an odd-sized file of random bytes stands in.
  if (clip.empty()) clip = file("clip.bin", randomBytes(700001, 11));
  const std::vector<uint8_t> expect = testmedia::readFile(clip);
  VDFileStream s(clip.c_str(), false);
  s.open();
  EXPECT_EQ(s.getStreamLength(), expect.size());
  // All six scripts run on one open stream; each starts by seeking to 0.
  for (uint32_t seed = 1; seed <= 6; ++seed) runScript(s, expect, seed, 3000);
  s.close();
  s.close();  // closing a closed stream does nothing
}

// Reads of every size, in and across the read-ahead blocks of a read-only
// file and larger than them, after seeks anywhere: the file's bytes, and the
// end flagged exactly when a read ran out of them. A file open for writing
// reads back what was just written.
TEST_F(FileStreamTest, File64ReadsAheadOnlyReadOnlyFiles) {
  // The odd length leaves a partial piece at the end of any whole-size read-ahead.
  const auto bytes = randomBytes(300007, 13);
  const std::string path = file("f64", bytes);
  VDFile64 f;
  f.open(path.c_str(), false);
  std::mt19937 rng(14);
  std::vector<unsigned char> buf(200000);
  unsigned long long pos = 0;
  for (int i = 0; i < 400; ++i) {
    if (rng() % 4 == 0) {
      pos = rng() % (bytes.size() + 100);
      f.seekAbsolute(pos);
    }
    // About a third of the reads go up to 200000 bytes, larger than the file's remaining length
    // after most seeks; the rest stay under 5000.
    const int n = static_cast<int>(rng() % 3 == 0 ? rng() % 200000 : rng() % 5000);
    const int got = f.read(n, buf.data());
    const size_t left = bytes.size() - std::min<size_t>(pos, bytes.size());
    const int want = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), left));
    ASSERT_EQ(got, want) << "read " << i;
    ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, bytes.begin() + static_cast<long>(pos))) << "read " << i;
    // A zero-length read leaves the flag unchecked. Otherwise EOF must be set exactly when more
    // was asked for than remained.
    if (n > 0) {
      ASSERT_EQ(f.isEOF(), static_cast<size_t>(n) > left) << "read " << i;
    }
    pos += static_cast<unsigned long long>(got);
    ASSERT_EQ(f.tell(), pos);
  }
  f.close();

  VDFile64 w;
  w.open(path.c_str(), true);
  unsigned char first[100];
  // The 100-byte read comes before the write, so the read-back shows whether reading still returns
  // the file's old bytes at 50..52.
  ASSERT_EQ(w.read(100, first), 100);
  w.seekAbsolute(50);
  const unsigned char patch[3] = {1, 2, 3};
  w.write(3, patch);
  w.seekAbsolute(50);
  ASSERT_EQ(w.read(3, first), 3);
  EXPECT_EQ(std::vector<unsigned char>(first, first + 3), std::vector<unsigned char>(patch, patch + 3));
  w.close();
}

TEST_F(FileStreamTest, SmallFileRefillsAndEnd) {
  const auto bytes = randomBytes(3000, 12);
  VDFileStream s(file("f3000", bytes).c_str(), false);
  // Standard output is captured across the open and the first read.
  testing::internal::CaptureStdout();
  s.open();
  // Opening already holds 2048 bytes; after they are read, the remaining 952 are buffered.
  EXPECT_EQ(s.getCount(), 2048);
  std::vector<unsigned char> out(3000);
  EXPECT_EQ(s.readBytes(2048, out.data()), 2048);
  EXPECT_EQ(s.getCount(), 952);
  // A read that runs to the end leaves standard output alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // One byte is left over, so the end is not reported until that byte has been read.
  EXPECT_EQ(s.readBytes(951, out.data() + 2048), 951);
  EXPECT_FALSE(s.isEOS());
  out[2999] = s.readByte();
  EXPECT_TRUE(s.isEOS());
  EXPECT_EQ(out, bytes);
  // A seek to exactly the length reports the end; a seek back to 0 clears it.
  s.seekAbsolute(3000);
  EXPECT_TRUE(s.isEOS());
  s.seekAbsolute(0);
  EXPECT_FALSE(s.isEOS());
  EXPECT_EQ(s.readBytes(3000, out.data()), 3000);
  EXPECT_EQ(out, bytes);
  s.close();
}

TEST_F(FileStreamTest, OpenAndWriteFailures) {
  VDFileStream missing((dir + "/none").c_str(), false);
  EXPECT_EQ(thrownText([&] { missing.open(); }), "Unable to open file");
  VDFileStream directory(dir.c_str(), false);
  // A directory fails to open with the same text as a missing file.
  EXPECT_EQ(thrownText([&] { directory.open(); }), "Unable to open file");

  VDFileStream readOnly(file("ro", randomBytes(10, 1)).c_str(), false);
  readOnly.open();
  unsigned char b = 1;
  // A stream opened read-only refuses writes.
  EXPECT_EQ(thrownText([&] { readOnly.iWriteBytes(1, &b); }), "File was not opened for writing");
  readOnly.close();

  VDFileStreamOut noDir((dir + "/no/such/dir/out").c_str());
  try {
    noDir.open();
    FAIL();
  } catch (const VDStreamException& e) {
    EXPECT_STREQ(e.getText(), "Can't open file for writing");
  }
}

TEST_F(FileStreamTest, PatchInPlace) {
  auto bytes = randomBytes(10000, 13);
  const std::string p = file("patch", bytes);
  VDFileStream s(p.c_str(), true);
  s.open();
  std::vector<unsigned char> head(100);
  s.readBytes(100, head.data());
  const unsigned char patch[4] = {1, 2, 3, 4};
  s.seekAbsolute(5000);
  // The 100 bytes read before the seek must not be written back: the file must differ from the
  // original only at 5000..5003 and keep its length.
  EXPECT_EQ(s.iWriteBytes(4, patch), 4);
  s.close();
  std::copy(patch, patch + 4, bytes.begin() + 5000);
  EXPECT_EQ(testmedia::readFile(p), bytes);
}

// A full disk must not end as success: the failure surfaces at the write
// that overflows the buffer or at close, never silently.
TEST_F(FileStreamTest, OutputFailuresRaise) {
  // Writes to /dev/full fail once they reach the device, so the test is skipped where it does not
  // exist.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::vector<unsigned char> small(100, 7), large(1 << 20, 7);
  {
    VDFileStreamOut out("/dev/full");
    out.open();
    EXPECT_STREQ(out.getName(), "/dev/full");
    // These 101 bytes are accepted at the write, and the failure must come at close.
    out.writeBytes(100, small.data());
    out.writeByte(1);
    EXPECT_EQ(thrownText([&] { out.close(); }), "Can't close file");
  }
  {
    VDFileStreamOut out("/dev/full");
    out.open();
    // One mebibyte is too large to stay buffered, so this write itself must fail.
    EXPECT_EQ(thrownText([&] { out.writeBytes(static_cast<int>(large.size()), large.data()); }),
              "Can't write to file");
  }
  {
    VDFileStreamOut out("/dev/full");
    // Writing before open fails with the same text.
    EXPECT_EQ(thrownText([&] { out.writeByte(1); }), "Can't write to file");  // not open
  }
  {
    VDFileStream s("/dev/full", true);
    s.open();
    // The read-write file stream reports its write failure at once.
    EXPECT_EQ(thrownText([&] { s.iWriteBytes(100, small.data()); }), "Unable to write file");
    s.close();
  }
  // And a good write is complete.
  const std::string p = dir + "/good";
  // The same sizes written to a real file must arrive complete, including the byte after the large
  // block.
  VDFileStreamOut out(p.c_str());
  out.open();
  out.writeBytes(static_cast<int>(large.size()), large.data());
  out.writeByte(9);
  out.close();
  large.push_back(9);
  EXPECT_EQ(testmedia::readFile(p), std::vector<uint8_t>(large.begin(), large.end()));
}

TEST_F(FileStreamTest, SplitFileMatchesConcatenation) {
  // Parts of awkward sizes around the 4,000-byte ring and its 2,000-byte half.
  const std::vector<size_t> sizes = {1, 3999, 4000, 4001, 1, 1, 2000, 1999, 2001, 500, 499, 12345, 1};
  // Parts are read in the order added, as one stream of their concatenation.
  VDMultiFileStream s;
  std::vector<uint8_t> all;
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto part = randomBytes(sizes[i], static_cast<uint32_t>(100 + i));
    all.insert(all.end(), part.begin(), part.end());
    s.addFile(file("part" + std::to_string(i), part).c_str());
  }
  s.open();
  EXPECT_EQ(s.getStreamLength(), all.size());
  std::vector<unsigned char> whole(all.size());
  // One read crosses all 13 part boundaries.
  EXPECT_EQ(s.readBytes(static_cast<int>(all.size()), whole.data()), static_cast<int>(all.size()));
  EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.end()), all);
  EXPECT_TRUE(s.isEOS());
  // Every part boundary reads the next part's first byte.
  size_t start = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    s.seekAbsolute(start);
    ASSERT_EQ(s.readByte(), all[start]) << "part " << i;
    start += sizes[i];
  }
  s.seekAbsolute(all.size());
  EXPECT_TRUE(s.isEOS());
  // The scripts' seeks and backups also cross part boundaries.
  for (uint32_t seed = 1; seed <= 4; ++seed) runScript(s, all, seed, 2000);
  s.close();
}

TEST_F(FileStreamTest, SplitFileRefusals) {
  VDMultiFileStream s;
  s.addFile(file("a", randomBytes(1000, 1)).c_str());
  // An empty part makes open fail.
  s.addFile(file("empty", {}).c_str());
  try {
    s.open();
    FAIL();
  } catch (const VDStreamException& e) {
    EXPECT_STREQ(e.getText(), "File does not exist");
  }
  VDMultiFileStream many;
  const std::string one = file("one", randomBytes(10, 2));
  // The same file may be added repeatedly. Twenty parts are accepted and the twenty-first is
  // refused.
  for (int i = 0; i < 20; ++i) many.addFile(one.c_str());
  EXPECT_EQ(thrownText([&] { many.addFile(one.c_str()); }), "Too many files in split file");
  many.open();
  std::vector<unsigned char> out(300);
  // 20 parts of 10 bytes give 200 bytes, so the 300-byte read comes back short.
  EXPECT_EQ(many.readBytes(300, out.data()), 200);
  many.close();
}

// Offsets past 4 GB, in a sparse file and behind a small first part.
TEST_F(FileStreamTest, SeekBeyondFourGigabytes) {
  const std::string p = dir + "/sparse";
  // Both the length and the marker offset lie past 2^32, where a 32-bit offset would wrap.
  const unsigned long long size = (1ull << 32) + 100000;
  const unsigned long long mark = (1ull << 32) + 1234;
  int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const auto marker = randomBytes(3000, 21);
  // The file is extended without writing its body, and only the marker is placed. A file system
  // that refuses either step skips the test.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(mark)) != static_cast<ssize_t>(marker.size())) {
    ::close(fd);
    GTEST_SKIP() << "no sparse files here";
  }
  ::close(fd);

  VDFileStream s(p.c_str(), false);
  s.open();
  EXPECT_EQ(s.getStreamLength(), size);
  s.seekAbsolute(mark);
  std::vector<unsigned char> out(3000);
  EXPECT_EQ(s.readBytes(3000, out.data()), 3000);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), marker);
  EXPECT_EQ(s.getStreamPos(), mark + 3000);
  s.seekAbsolute(size - 10);
  // Only 10 bytes remain at size − 10.
  EXPECT_EQ(s.readBytes(100, out.data()), 10);
  EXPECT_TRUE(s.isEOS());
  s.close();

  VDMultiFileStream m;
  m.addFile(file("first", randomBytes(7, 22)).c_str());
  m.addFile(p.c_str());
  m.open();
  EXPECT_EQ(m.getStreamLength(), size + 7);
  // Every offset shifts by the 7-byte first part. One byte before the marker lies in the unwritten
  // hole and reads 0.
  m.seekAbsolute(mark + 7 - 1);
  EXPECT_EQ(m.readByte(), 0);
  EXPECT_EQ(m.readBytes(3000, out.data()), 3000);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), marker);
  m.close();
  fs::remove(p);
}

TEST_F(FileStreamTest, FilePipeStream) {
  const auto bytes = randomBytes(5000, 31);
  VDFilePipeStream s(file("pipe", bytes).c_str());
  s.open();
  std::vector<unsigned char> out(6000);
  EXPECT_EQ(s.readBytes(4999, out.data()), 4999);
  EXPECT_EQ(s.readByte(), bytes[4999]);
  // Reading past the end returns 0 here rather than throwing, and the end is reported.
  EXPECT_EQ(s.readByte(), 0);
  EXPECT_TRUE(s.isEOS());
  // A pipe keeps nothing to back up over, and it cannot seek or report its length.
  EXPECT_EQ(s.backupSize(), 0);
  EXPECT_EQ(thrownText([&] { s.backup(1); }), "backup::Not Implemented");
  EXPECT_EQ(thrownText([&] { s.seekAbsolute(0); }), "seek::Not Implemented");
  EXPECT_EQ(thrownText([&] { s.getStreamLength(); }), "Not Implemented");
  EXPECT_EQ(thrownText([&] { s.seekCurrent(1); }), "Not Implemented");
  s.close();
  // Closing a closed pipe stream does nothing.
  s.close();
  VDFilePipeStream missing((dir + "/none").c_str());
  EXPECT_EQ(thrownText([&] { missing.open(); }), "Unable to open file");
}
