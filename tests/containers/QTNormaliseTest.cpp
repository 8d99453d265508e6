// Tests: frame-rate bands and the in-place timing rewrite of movies, offsets and edits included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "support/containers/QTBoxBuilder.h"
#include "support/TestMedia.h"
#include "videotools/containers/NormaliseQT.h"
#include "videotools/core/VDFileStream.h"

namespace {

// The per-tag directory keeps the tests' copies apart; the stream is flushed and closed when it
// goes out of scope at return.
std::string copyToTemp(const std::vector<uint8_t>& bytes, const std::string& tag) {
  std::string path = testmedia::tempDir(tag) + "/movie.mov";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The file is opened for writing because the normaliser patches it in place; the tests pass 0 as
// fps to have the rate measured from the sample durations.
void normaliseFile(const std::string& path, double fps) {
  VDFileStream file(path.c_str(), true);
  file.open();
  NormaliseQT normaliser(&file, nullptr);
  normaliser.normalise(fps);
  file.close();
}

// The positions are each atom's start in the file (elstPosition is the elst box itself); a
// position of 0 means the atom was not seen.
struct Timing {
  uint32_t timeScale = 0;
  uint32_t duration = 0;
  std::vector<std::pair<uint32_t, uint32_t>> stts;
  uint64_t mdhdPosition = 0;
  uint64_t sttsPosition = 0;
  // Composition offsets and the edit list's media times, with the positions of their values.
  std::vector<std::pair<uint32_t, int32_t>> ctts;
  uint64_t cttsPosition = 0;
  std::vector<int32_t> mediaTimes;
  uint64_t elstPosition = 0;

  // Whether byte i of the file lies in a field the normaliser may patch.
  bool patchable(uint64_t i) const {
    auto inTable = [i](uint64_t start, size_t entries, int stride, int field) {
      return start != 0 && i >= start && i < start + entries * stride && (i - start) % stride >= uint64_t(field) &&
             (i - start) % stride < uint64_t(field) + 4;
    };
    // In a version 0 media header, the time scale and duration are bytes 20 to 27; table entries
    // start 16 bytes into stts and ctts (header, version and flags, count) with 8-byte strides and
    // the patched value at offset 4; elst entries are 12 bytes with the media time at offset 4.
    return (i >= mdhdPosition + 20 && i < mdhdPosition + 28) || inTable(sttsPosition + 16, stts.size(), 8, 4) ||
           inTable(cttsPosition ? cttsPosition + 16 : 0, ctts.size(), 8, 4) ||
           inTable(elstPosition ? elstPosition + 16 : 0, mediaTimes.size(), 12, 4);
  }
};

uint32_t be32(const std::vector<uint8_t>& b, uint64_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The video track's timing as the atom reader sees it.
Timing videoTiming(const std::string& path) {
  VDFileStream file(path.c_str(), false);
  file.open();
  VDFilterQT reader(&file);
  Timing t, current;
  std::string subtype;
  bool video = false;
  std::vector<uint8_t> all = testmedia::readFile(path);
  while (VDPacketQT* p = reader.getNextPacket()) {
    std::string type = p->type;
    if (type == "trak") {
      current = Timing();
      video = false;
    }
    // The elst box follows the edts header, so its type is at +12, its entry count at +20, and
    // entries start at elst + 16.
    if (type == "edts" && p->size >= 24 && std::memcmp(all.data() + p->position + 12, "elst", 4) == 0) {
      current.elstPosition = p->position + 8;
      for (uint32_t i = 0, n = be32(all, p->position + 20); i < n; i++)
        current.mediaTimes.push_back(static_cast<int32_t>(be32(all, current.elstPosition + 16 + 12 * i + 4)));
    }
    // Each ctts entry is a sample count and an offset read as signed 32-bit.
    if (type == "ctts") {
      current.cttsPosition = p->position;
      for (uint32_t i = 0, n = be32(all, p->position + 12); i < n; i++)
        current.ctts.push_back({be32(all, p->position + 16 + 8 * i), static_cast<int32_t>(be32(all, p->position + 20 + 8 * i))});
    }
    // Data handlers are skipped so the media handler's subtype, such as "vide", stays in force for
    // the stts below it.
    if (type == "hdlr" && std::string(p->atom->getItem("ComponentType")->getString()) != "dhlr")
      subtype = p->atom->getItem("ComponentSubType")->getString();
    if (type == "mdhd") {
      current.timeScale = static_cast<unsigned int>(*p->atom->getItem("TimeScale"));
      current.mdhdPosition = p->position;
      // The duration is read raw at +24, the version 0 layout.
      current.duration = be32(all, p->position + 24);
    }
    if (type == "stts" && subtype == "vide") {
      current.sttsPosition = p->position;
      for (int i = 0; i < p->atom->getTableItemCount(); i++)
        current.stts.push_back({static_cast<unsigned int>(*p->atom->getTableItem(i, "SampleCount")),
                                static_cast<unsigned int>(*p->atom->getTableItem(i, "SampleDuration"))});
      video = true;
    }
    if (video) t = current;
  }
  file.close();
  return t;
}

// The movie has only what the normaliser reads: one track whose media header holds the given time
// scale and a duration of 12345, a video handler, and a version 0 stts with the given entries.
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

// durationFactor is the band's nominal rate times its sample duration, so the media duration is
// durationFactor times seconds: 23.976 fps at 1000 ticks gives 23976, 29.97 at 1001 gives 30000,
// 59.94 at 100 gives 5994; a NaN rate falls into the last band.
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
  // 25000 samples of 1 tick at scale 25 last 1000 s at 25 fps, so the 25000/1000 band gives a
  // duration of 25000 × 1000.
  auto original = movieWithStts(25, {{25000, 1}});
  std::string path = copyToTemp(original, "normalise-measure");
  normaliseFile(path, 0);
  Timing t = videoTiming(path);
  EXPECT_EQ(t.timeScale, 25000u);
  EXPECT_EQ(t.duration, 25000000u);
  ASSERT_EQ(t.stts.size(), 1u);
  EXPECT_EQ(t.stts[0], std::make_pair(25000u, 1000u));

  // Sixteen samples totalling 350 ticks at scale 600 last about 0.583 s; at 29.97 fps the duration
  // becomes 30000 × 350 / 600 = 17500.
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
    // Three stts entries end at +40, so only their duration words, offsets 4 to 7 of each 8-byte
    // entry, may change.
    bool inStts = i >= t3.sttsPosition + 16 && (i - t3.sttsPosition - 16) % 8 >= 4 && i < t3.sttsPosition + 40;
    EXPECT_TRUE(inMdhd || inStts) << i;
  }
  EXPECT_GE(changed.back(), t3.sttsPosition + 36);
}

// Composition offsets and edit-list media times are counted again in whole frames of the new
// scale; an empty edit stays empty, and a version 1 edit list (64-bit times) is left alone.
TEST(QTNormalise, OffsetsAndEditStartMoveToWholeNewFrames) {
  // Six frames of 417 ticks at scale 10000 last 0.2502 s, about 23.98 fps, which falls into the
  // 24000/1000 band; the offsets 834, 2085, 0 and 417 are 2, 5, 0 and 1 frames.
  auto movie = [](const std::vector<uint8_t>& elst) {
    std::vector<uint8_t> stts = full(0, {1, 6, 417});
    std::vector<uint8_t> ctts = full(0, {4, 1, 834, 1, 2085, 1, 0, 3, 417});
    return box("moov", box("trak", cat({box("edts", box("elst", elst)),
                                         box("mdia", cat({mdhd(10000, 2502), hdlr("mhlr", "vide", "V"),
                                                          box("minf", box("stbl", cat({box("stts", stts),
                                                                                       box("ctts", ctts)})))}))})));
  };
  // Two edits: an empty one (media time -1) and one starting at 834, two frames in; 0x10000 is a
  // rate of 1.0.
  auto original = movie(full(0, {2, 100, 0xFFFFFFFF, 0x10000, 200, 834, 0x10000}));
  std::string path = copyToTemp(original, "normalise-ctts");
  normaliseFile(path, 0);
  Timing t = videoTiming(path);
  EXPECT_EQ(t.timeScale, 24000u);
  EXPECT_EQ(t.ctts, (std::vector<std::pair<uint32_t, int32_t>>{{1, 2000}, {1, 5000}, {1, 0}, {3, 1000}}));
  EXPECT_EQ(t.mediaTimes, (std::vector<int32_t>{-1, 2000}));

  std::vector<uint8_t> wide = full(1, {1});
  putBE(wide, 200, 8);
  putBE(wide, 834, 8);
  putBE(wide, 0x10000, 4);
  auto versionOne = movie(wide);
  std::string path1 = copyToTemp(versionOne, "normalise-elst1");
  normaliseFile(path1, 0);
  auto after = testmedia::readFile(path1);
  // The search finds the elst type, and the type plus its payload must be byte-identical after
  // normalising, while the ctts of the same movie is still rewritten.
  size_t elst = std::search(after.begin(), after.end(), "elst", "elst" + 4) - after.begin();
  EXPECT_TRUE(std::equal(after.begin() + elst, after.begin() + elst + 4 + wide.size(), versionOne.begin() + elst));
  EXPECT_EQ(videoTiming(path1).ctts[1].second, 5000);
}

// The old frame length is the mean stts duration; each offset and media time is divided by it,
// rounded to the nearest whole frame and scaled by the new frame's ticks, so 2085 over 417 gives 5
// frames, then 5000 at 1000 ticks.
void expectWholeFrames(const Timing& before, const Timing& after, uint32_t frameTicks) {
  double oldFrame = 0, frames = 0;
  for (auto& e : before.stts) {
    oldFrame += double(e.first) * e.second;
    frames += e.first;
  }
  oldFrame /= frames;
  ASSERT_EQ(after.ctts.size(), before.ctts.size());
  for (size_t i = 0; i < after.ctts.size(); i++)
    EXPECT_EQ(after.ctts[i].second, std::lround(before.ctts[i].second / oldFrame) * int32_t(frameTicks)) << i;
  ASSERT_EQ(after.mediaTimes.size(), before.mediaTimes.size());
  for (size_t i = 0; i < after.mediaTimes.size(); i++)
    EXPECT_EQ(after.mediaTimes[i], std::lround(before.mediaTimes[i] / oldFrame) * int32_t(frameTicks)) << i;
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
    expectWholeFrames(before, after, 1000);
    auto bytes = testmedia::readFile(path);
    ASSERT_EQ(bytes.size(), original.size());
    for (size_t i = 0; i < bytes.size(); i++) {
      if (bytes[i] != original[i]) {
        // Positions come from the copy as read before normalising; since the size is unchanged
        // they hold for the patched file too.
        ASSERT_TRUE(before.patchable(i)) << i;
      }
    }
  }
}

// qt-wide.mov must come out byte-identical: nothing in it is patched.
TEST(QTNormalise, VersionOneHeadersAreLeftAlone) {
  auto original = testmedia::readFile(testmedia::path("qt/qt-wide.mov"));
  std::string path = copyToTemp(original, "normalise-wide");
  normaliseFile(path, 0);
  EXPECT_EQ(testmedia::readFile(path), original);
}

namespace {

// One line of qt/normalise/normalised.tsv: a movie made with an odd time scale, the MD5 of our
// normalised copy, and what ffprobe says of that copy's video stream (recorded by
// make-qt-normalised.sh, which runs this test with KESTRANI_KEEP_NORMALISED to keep the copies).
struct NormalisedRecord {
  // The fields appear in the file's column order, whitespace-separated, as read below.
  std::string movie, md5, timeBase;
  uint64_t durationTs = 0;
  double duration = 0;
  std::string timeBaseBefore;
  double durationBefore = 0;
  std::string ptsIncreasing, samePictures;
};

// Blank lines and lines starting with '#' are skipped; a short line leaves the remaining fields at
// their defaults.
std::vector<NormalisedRecord> normalisedRecords() {
  std::vector<NormalisedRecord> out;
  std::ifstream in(testmedia::path("qt/normalise/normalised.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    NormalisedRecord r;
    fields >> r.movie >> r.md5 >> r.timeBase >> r.durationTs >> r.duration >> r.timeBaseBefore >> r.durationBefore >>
        r.ptsIncreasing >> r.samePictures;
    out.push_back(r);
  }
  return out;
}

}  // namespace

TEST(QTNormalise, OddTimeScalesGiveWhatFfprobeRecorded) {
  namespace fs = std::filesystem;
  // When set, this names a directory that receives each normalised copy.
  const char* keep = std::getenv("KESTRANI_KEEP_NORMALISED");
  std::map<std::string, NormalisedRecord> records;
  for (auto& r : normalisedRecords()) records[r.movie] = r;
  std::vector<std::string> movies;
  for (auto& entry : fs::directory_iterator(testmedia::path("qt/normalise"))) {
    std::string ext = entry.path().extension();
    if (ext == ".mov" || ext == ".mp4") movies.push_back(entry.path().filename());
  }
  std::sort(movies.begin(), movies.end());
  // The movies are sorted so the traces come out in a stable order; at least four are expected.
  ASSERT_GE(movies.size(), 4u);
  for (const std::string& name : movies) {
    SCOPED_TRACE(name);
    auto original = testmedia::readFile(testmedia::path("qt/normalise/" + name));
    std::string path = copyToTemp(original, "normalise-odd");
    Timing before = videoTiming(path);
    ASSERT_GT(before.stts.size(), 0u);
    normaliseFile(path, 0);
    auto bytes = testmedia::readFile(path);
    if (keep != nullptr) fs::copy_file(path, std::string(keep) + "/" + name, fs::copy_options::overwrite_existing);

    // Only the media header's time scale and duration and the sample durations change.
    ASSERT_EQ(bytes.size(), original.size());
    for (size_t i = 0; i < bytes.size(); i++) {
      if (bytes[i] != original[i]) {
        ASSERT_TRUE(before.patchable(i)) << i;
      }
    }
    // Frames and ticks are summed in 64 bits; the band is chosen from frames over seconds, the
    // rate the normaliser measures when given 0.
    uint64_t frames = 0, ticks = 0;
    for (auto& e : before.stts) {
      frames += e.first;
      ticks += uint64_t{e.first} * e.second;
    }
    double seconds = static_cast<double>(ticks) / before.timeScale;
    NormaliseQT::Band band = NormaliseQT::bandFor(frames / seconds);
    Timing after = videoTiming(path);
    EXPECT_EQ(after.timeScale, band.timeScale);
    // The expected duration is truncated, as the cast makes it.
    EXPECT_EQ(after.duration, static_cast<uint32_t>(band.durationFactor * seconds));
    for (auto& e : after.stts) EXPECT_EQ(e.second, band.sampleDuration);
    // Reordered pictures keep their places: offsets and the edit list's start move to whole new frames.
    expectWholeFrames(before, after, band.sampleDuration);

    // ffprobe read this very file: its time base is the band's and its duration the media header's.
    if (records.count(name) != 1) {
      ADD_FAILURE() << "no record: run tests/media/make-qt-normalised.sh";
      continue;
    }
    const NormalisedRecord& r = records[name];
    // The MD5 ties the record to this exact normalised file.
    EXPECT_EQ(testmedia::md5Hex(bytes.data(), bytes.size()), r.md5);
    EXPECT_EQ(r.timeBaseBefore, "1/" + std::to_string(before.timeScale));
    EXPECT_EQ(r.timeBase, "1/" + std::to_string(band.timeScale));
    EXPECT_EQ(r.durationTs, after.duration);
    EXPECT_NEAR(r.duration, static_cast<double>(after.duration) / band.timeScale, 1e-6);
    // The same length within a frame (23.976 fps movies count with 23976 ticks at time scale 24000).
    EXPECT_NEAR(r.duration, r.durationBefore, 1.0 / 24);
    EXPECT_EQ(r.ptsIncreasing, "yes");
    EXPECT_EQ(r.samePictures, "yes");
  }
}
