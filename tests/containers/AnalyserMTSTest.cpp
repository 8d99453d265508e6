// Tests: the transport-stream dump of tables, summary and plots, and the plotter's CSV windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/containers/TsTestStreams.h"
#include "videotools/containers/AnalyserMTS.h"
#include "videotools/containers/Plotter.h"
#include "videotools/core/VDLogger.h"

namespace fs = std::filesystem;

TEST(AnalyserMTSTest, DumpsTablesSummaryAndPlots) {
  const std::string dir = testmedia::tempDir("analyser");
  tstest::MemoryStream in(testmedia::readFile(tstest::clipPath("avchd-1080i25-ac3-2ch")));
  // The logger is given room for 4000000 characters of dump text.
  VDStringLogger logger(4000000);
  AnalyserMTS analyser(&in, &logger);
  analyser.setPlotDirectory(dir);
  analyser.analyse();
  const std::string text = logger.getString();
  for (const char* line : {"  PMT pid = 256", "  SIT pid = 31", "  Video::PID = 4113 (0x1011)",
                           "  Video::VideoFormat = 4 (0x4)", "  Audio::StreamType = 129 (0x81)",
                           "  Audio::BitRate = 192000 (0x2EE00)", "Packet:     0 - PAT (",
                           // Names are given on first sight: the SIT packet precedes the PAT.
                           "Packet:    31 -  (1 packets)", "Packet:   256 - PMT (",
                           // ffmpeg carries the PCR in the video PID: the clock name wins.
                           "Packet:  4113 - Clock (",
                           "Packet:  4352 - Audio (", "Video Pes Packets = 8", "adaptaion="}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Five plot files are expected, each beginning with the CSV header line.
  for (int i = 1; i <= 5; i++) {
    const fs::path plot = fs::path(dir) / ("plot-" + std::to_string(i) + ".csv");
    EXPECT_TRUE(fs::exists(plot)) << plot;
    EXPECT_EQ(tstest::readLines(plot.string()).front(), "#packet,value");
  }
  fs::remove_all(dir);
}

TEST(AnalyserMTSTest, PatWithoutProgramZeroEndsTheDump) {
  // ffmpeg's own tables carry no program 0.
  std::vector<uint8_t> clip = testmedia::readFile(tstest::clipPath("avchd-1080p25-lpcm-2ch"));
  // A replacement PAT section, including its leading pointer byte.
  std::vector<uint8_t> pat = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                              0x00, 0x01, 0xE1, 0x00, 0xE8, 0xF9, 0x5E, 0x7D};
  // Steps through 192-byte packets; p skips the 4-byte prefix to reach the 188-byte transport
  // packet. Packets whose header bytes 1 and 2 are 0x40 and 0x00 have their payload replaced by
  // the section and padded with 0xFF up to byte 188.
  for (size_t i = 0; i + 192 <= clip.size(); i += 192) {
    uint8_t* p = clip.data() + i + 4;
    if (p[1] == 0x40 && p[2] == 0x00) {
      std::copy(pat.begin(), pat.end(), p + 4);
      std::fill(p + 4 + pat.size(), p + 188, 0xFF);
    }
  }
  const std::string dir = testmedia::tempDir("analyser");
  tstest::MemoryStream in(clip);
  // No logger; the test checks only the error the dump ends with.
  AnalyserMTS analyser(&in, nullptr);
  analyser.setPlotDirectory(dir);
  EXPECT_EQ(tstest::errorOf([&] { analyser.analyse(); }), "Cannot Find SIT PID");
  fs::remove_all(dir);
}

TEST(AnalyserMTSTest, PlotterWritesInWindows) {
  const std::string dir = testmedia::tempDir("plotter");
  {
    Plotter p(12, dir);
    EXPECT_EQ(p.getFileName(), dir + "/plot-12.csv");
    // Adds points at 0, 500, …, 2000 with value i / 10, written with six decimals.
    for (int i = 0; i < 2500; i += 500) p.add(i, i / 10.0);
    p.add(10, 1.0);  // below the current window: dropped
  }
  auto lines = tstest::readLines(dir + "/plot-12.csv");
  EXPECT_EQ(lines, (std::vector<std::string>{"#packet,value", "0,0.000000", "500,50.000000",
                                              "1000,100.000000", "1500,150.000000", "2000,200.000000"}));
  { Plotter unused(7, dir); }
  EXPECT_FALSE(fs::exists(dir + "/plot-7.csv"));
  fs::remove_all(dir);
}
