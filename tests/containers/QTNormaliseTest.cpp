#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "QTBoxBuilder.h"
#include "support/TestMedia.h"
#include "videotools/containers/NormaliseQT.h"
#include "videotools/core/VDFileStream.h"

namespace {

std::string copyToTemp(const std::vector<uint8_t>& bytes, const std::string& tag) {
  std::string path = testmedia::tempDir(tag) + "/movie.mov";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void normaliseFile(const std::string& path, double fps) {
  VDFileStream file(path.c_str(), true);
  file.open();
  NormaliseQT normaliser(&file, nullptr);
  normaliser.normalise(fps);
  file.close();
}

struct Timing {
  uint32_t timeScale = 0;
  uint32_t duration = 0;
  std::vector<std::pair<uint32_t, uint32_t>> stts;
  uint64_t mdhdPosition = 0;
  uint64_t sttsPosition = 0;
};

// The video track's timing as the atom reader sees it.
Timing videoTiming(const std::string& path) {
  VDFileStream file(path.c_str(), false);
  file.open();
  VDFilterQT reader(&file);
  Timing t, current;
  std::string subtype;
  while (VDPacketQT* p = reader.getNextPacket()) {
    std::string type = p->type;
    if (type == "trak") current = Timing();
    if (type == "hdlr" && std::string(p->atom->getItem("ComponentType")->getString()) != "dhlr")
      subtype = p->atom->getItem("ComponentSubType")->getString();
    if (type == "mdhd") {
      current.timeScale = static_cast<unsigned int>(*p->atom->getItem("TimeScale"));
      current.mdhdPosition = p->position;
      std::vector<uint8_t> all = testmedia::readFile(path);
      current.duration = (all[p->position + 24] << 24) | (all[p->position + 25] << 16) | (all[p->position + 26] << 8) |
                         all[p->position + 27];
    }
    if (type == "stts" && subtype == "vide") {
      current.sttsPosition = p->position;
      for (int i = 0; i < p->atom->getTableItemCount(); i++)
        current.stts.push_back({static_cast<unsigned int>(*p->atom->getTableItem(i, "SampleCount")),
                                static_cast<unsigned int>(*p->atom->getTableItem(i, "SampleDuration"))});
      t = current;
    }
  }
  file.close();
  return t;
}

std::vector<uint8_t> movieWithStts(uint32_t timeScale, std::vector<std::pair<uint32_t, uint32_t>> entries) {
  std::vector<uint8_t> stts = full(0, {entries.size()});
  for (auto& e : entries) {
    putBE(stts, e.first, 4);
    putBE(stts, e.second, 4);
  }
  return box("moov", box("trak", box("mdia", cat({mdhd(timeScale, 12345), hdlr("mhlr", "vide", "V"),
                                                   box("minf", box("stbl", box("stts", stts)))}))));
}

}  // namespace

TEST(QTNormalise, FrameRateBands) {
  struct Case {
    double fps;
    uint32_t scale, duration, factor;
  } cases[] = {{23.976, 24000, 1000, 23976}, {24.98, 24000, 1000, 23976}, {24.99, 25000, 1000, 25000},
               {27.5, 30000, 1001, 30000},   {39.9, 30000, 1001, 30000},  {40, 5000, 100, 5000},
               {55, 5994, 100, 5994},        {59.99, 6000, 100, 6000},    {std::nan(""), 6000, 100, 6000}};
  for (auto& c : cases) {
    NormaliseQT::Band band = NormaliseQT::bandFor(c.fps);
    EXPECT_EQ(band.timeScale, c.scale) << c.fps;
    EXPECT_EQ(band.sampleDuration, c.duration) << c.fps;
    EXPECT_EQ(band.durationFactor, c.factor) << c.fps;
  }
}

TEST(QTNormalise, MeasuresAndPatchesOnlyTheTimingFields) {
  auto original = movieWithStts(25, {{25000, 1}});
  std::string path = copyToTemp(original, "normalise-measure");
  normaliseFile(path, 0);
  Timing t = videoTiming(path);
  EXPECT_EQ(t.timeScale, 25000u);
  EXPECT_EQ(t.duration, 25000000u);
  ASSERT_EQ(t.stts.size(), 1u);
  EXPECT_EQ(t.stts[0], std::make_pair(25000u, 1000u));

  auto three = movieWithStts(600, {{10, 20}, {5, 24}, {1, 30}});
  std::string path3 = copyToTemp(three, "normalise-three");
  normaliseFile(path3, 29.97);
  Timing t3 = videoTiming(path3);
  EXPECT_EQ(t3.timeScale, 30000u);
  EXPECT_EQ(t3.duration, static_cast<uint32_t>(30000 * (350.0 / 600)));
  for (auto& e : t3.stts) EXPECT_EQ(e.second, 1001u);
  // Five patches: the two mdhd fields and three sample durations, the last
  // at the table's position + 36; nothing else moves.
  auto after = testmedia::readFile(path3);
  ASSERT_EQ(after.size(), three.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.size(); i++)
    if (after[i] != three[i]) changed.push_back(i);
  for (size_t i : changed) {
    bool inMdhd = i >= t3.mdhdPosition + 20 && i < t3.mdhdPosition + 28;
    bool inStts = i >= t3.sttsPosition + 16 && (i - t3.sttsPosition - 16) % 8 >= 4 && i < t3.sttsPosition + 40;
    EXPECT_TRUE(inMdhd || inStts) << i;
  }
  EXPECT_GE(changed.back(), t3.sttsPosition + 36);
}

TEST(QTNormalise, RealMoviesGetStandardTimingAndStayOtherwiseIdentical) {
  for (const char* name : {"qt-pasp-90k.mov", "qt-1000.mp4", "qt-sowt.mov"}) {
    SCOPED_TRACE(name);
    auto original = testmedia::readFile(testmedia::path(std::string("qt/") + name));
    std::string path = copyToTemp(original, std::string("normalise-") + name);
    Timing before = videoTiming(path);
    ASSERT_GT(before.stts.size(), 0u);
    normaliseFile(path, 0);
    Timing after = videoTiming(path);
    // 25 frames over one second of each clip.
    EXPECT_EQ(after.timeScale, 25000u);
    EXPECT_EQ(after.duration, 25000u);
    for (auto& e : after.stts) EXPECT_EQ(e.second, 1000u);
    auto bytes = testmedia::readFile(path);
    ASSERT_EQ(bytes.size(), original.size());
    for (size_t i = 0; i < bytes.size(); i++) {
      if (bytes[i] == original[i]) continue;
      bool inMdhd = i >= before.mdhdPosition + 20 && i < before.mdhdPosition + 28;
      bool inStts = i >= before.sttsPosition + 16 && (i - before.sttsPosition - 16) % 8 >= 4;
      ASSERT_TRUE(inMdhd || inStts) << i;
    }
  }
}

TEST(QTNormalise, VersionOneHeadersAreLeftAlone) {
  auto original = testmedia::readFile(testmedia::path("qt/qt-wide.mov"));
  std::string path = copyToTemp(original, "normalise-wide");
  normaliseFile(path, 0);
  EXPECT_EQ(testmedia::readFile(path), original);
}
