// Tests: the QuickTime atom log, its levels and items, and errors reaching the caller.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/containers/MemoryByteStream.h"
#include "support/containers/QTBoxBuilder.h"
#include "videotools/containers/AnalyserQT.h"
#include "videotools/core/VDLogger.h"

namespace {

// Runs the analyser over an in-memory file, collects its output in a string logger and splits it
// into lines. A null log string yields no lines.
std::vector<std::string> analyse(const std::vector<uint8_t>& file) {
  MemoryByteStream stream(file);
  VDStringLogger logger(100000);
  AnalyserQT analyser(&stream, &logger);
  analyser.analyse();
  std::vector<std::string> lines;
  std::istringstream in(logger.getString() ? logger.getString() : "");
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(QTAnalyser, LogsAtomsWithLevelsAndItems) {
  // Times are printed in local time, so TZ is fixed to UTC to make the expected dates exact.
  setenv("TZ", "UTC", 1);
  tzset();
  std::vector<uint8_t> mvhd{0, 0, 0, 0};
  // 2082844800 seconds after the 1904 QuickTime epoch is the 1970 Unix epoch, for both creation
  // and modification time.
  putBE(mvhd, 2082844800u, 4);
  putBE(mvhd, 2082844800u, 4);
  // With a timescale of 600, a duration of 1200 units is logged as 2 seconds.
  putBE(mvhd, 600, 4);
  putBE(mvhd, 1200, 4);
  // The 100-byte body plus the 8-byte header gives mvhd's logged length of 108.
  mvhd.resize(100, 0);
  auto file = cat({box("moov", cat({box("mvhd", mvhd), box("udta", {1, 2, 3})})),
                   std::vector<uint8_t>{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 1, 0, 0, 0, 24}});
  auto lines = analyse(file);
  // The expected lines are moov, mvhd, 17 mvhd items, udta and mdat.
  ASSERT_EQ(lines.size(), 1u + 1u + 17u + 1u + 1u);
  // moov's length is 8 + 108 (mvhd) + 11 (udta) = 127.
  EXPECT_EQ(lines[0], "PacketType = moov (length = 127, Level = 0)");
  EXPECT_EQ(lines[1], "PacketType = mvhd (length = 108, Level = 1)");
  EXPECT_EQ(lines[2], "  Version = 0");
  EXPECT_EQ(lines[4], "  CreationTime = Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(lines[6], "  TimeScale = 600");
  EXPECT_EQ(lines[7], "  Duration = 2.000000");
  EXPECT_EQ(lines[10], "  reserved = reserved");
  EXPECT_EQ(lines[11], "  Matrix = Matrix Structure");
  EXPECT_EQ(lines[18], "  NextTrackId = 0");
  EXPECT_EQ(lines[19], "PacketType = udta (length = 11, Level = 1)");
  // A 64-bit size above 4 GiB shows its low 32 bits.
  EXPECT_EQ(lines[20], "PacketType = mdat (length = 24, Level = 0)");
}

TEST(QTAnalyser, FirstAtomOfSizeZeroLogsNothing) {
  EXPECT_TRUE(analyse({0, 0, 0, 0, 'm', 'o', 'o', 'v'}).empty());
}

TEST(QTAnalyser, ReaderErrorsReachTheCaller) {
  // The stts table claims more entries than its bytes hold. Shortening the file and lowering the
  // size byte by the same 2 keeps the atom header consistent.
  auto file = box("stts", full(0, {3, 1, 1}));
  file.resize(file.size() - 2);
  file[3] -= 2;  // the atom agrees with the file, its table does not
  MemoryByteStream stream(file);
  // There is no logger here, yet the reader's exception must still propagate out of analyse().
  AnalyserQT analyser(&stream, nullptr);
  EXPECT_THROW(analyser.analyse(), VDException);
}
