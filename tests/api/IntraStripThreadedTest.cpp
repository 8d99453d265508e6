// The intra generator on worker threads against the same run on the calling
// thread: the same files byte for byte, in the same order, the same
// pictures seen, the same failures; an abort writes nothing after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "videotools/api/VDFactory.h"
#include "videotools/api/VDIntraStrip.h"
#include "videotools/api/VDThumbnailH264.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDMultiStream.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDPicture.h"

namespace {

namespace fs = std::filesystem;

class StripLogger : public VDLogger {
 public:
  void log(const char*) override {}
};

struct StripRun {
  int written = -1;
  std::string failure;
  std::vector<long long> units;  // as the observer saw them, in order
  std::map<std::string, std::vector<uint8_t>> files;
};

// One run over an Annex B file or a transport stream into an empty folder.
StripRun runStrip(const std::string& clip, const std::string& dir, VDIntraStrip::Settings settings,
                  VDLogger* logger) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  StripRun out;
  const std::string file = clip[0] == '/' ? clip : testmedia::path(clip);
  VDFileStream in(file.c_str(), false);
  in.open();
  std::unique_ptr<VDMultiStream> ms;
  VDByteStream* stream = &in;
  const bool ts = clip.find(".m2ts") != std::string::npos;
  int video = -1;
  try {
    if (ts) {
      ms.reset(createMultiStream(1, &in, logger));
      ms->initialise();
      video = ms->getVideoStreamIndex(0);
      stream = ms->getStream(video);
    }
    VDFilterNALU units(stream, ts ? ms->h264_naluSizeLength() : 0);
    settings.name = dir + "/s.jpg";
    settings.observer = [&out](const VDPicture&, long long unit) { out.units.push_back(unit); };
    VDIntraStrip strip(&units, std::move(settings), logger);
    out.written = strip.run();
  } catch (const VDException& e) {
    out.failure = e.getText();
  }
  in.close();
  if (ms && video >= 0) ms->deleteStream(video);
  for (const auto& e : fs::directory_iterator(dir))
    out.files[e.path().filename().string()] = testmedia::readFile(e.path().string());
  return out;
}

void expectSameRun(const StripRun& want, const StripRun& got, const std::string& what) {
  EXPECT_EQ(got.written, want.written) << what;
  EXPECT_EQ(got.failure, want.failure) << what;
  EXPECT_EQ(got.units, want.units) << what;
  ASSERT_EQ(got.files.size(), want.files.size()) << what;
  for (const auto& [name, bytes] : want.files) {
    const auto it = got.files.find(name);
    ASSERT_NE(it, got.files.end()) << what << ": " << name;
    EXPECT_TRUE(it->second == bytes) << what << ": " << name << " differs";
  }
}

}  // namespace

// Multi-slice, field, all-intra, long-GOP and damaged clips; a limit and a
// count; workers with every unit kept, and with every unit too big to keep
// (each decoded as read after all before it).
TEST(IntraStripThreaded, WorkersWriteWhatTheCallingThreadWrites) {
  struct Case {
    std::string clip;
    int interval, count;
  };
  std::vector<Case> cases = {
      {"h264/cavlc_ip_320x240.264", 200, 0},
      {"h264/cabac_8x8_ip_320x240.264", 120, 50},
      {"h264/intra_cabac_slices4_640x360.264", 80, 0},
      {"h264/intra_cavlc_qp45_640x360.264", 40, 4},
      {"h264/scenecut_i_176x144.264", 40, 0},
      {"fields/paff_small_multislice.264", 80, 0},
      {"fields/paff_cabac_ipb.m2ts", 40, 0},
      {"filmstrip/m2ts_320x180_6s_keyint25.m2ts", 600, 0},
      {"filmstrip/m2ts_320x180_6s_keyint25.m2ts", 0, 1},
      {"ts/damaged_truncated.m2ts", 40, 0},
      {"ts/damaged_sync.m2ts", 40, 0},
      {"fields/mbaff_refusal.m2ts", 40, 5},
  };
  const std::string dir = testmedia::tempDir("intrastrip");
  // A picture that fails between good ones: nothing after it is written.
  const std::string joined = testmedia::tempDir("intrastrip-joined") + "/joined.264";
  {
    std::ofstream out(joined, std::ios::binary);
    for (const char* part : {"h264/intra_cavlc_qp45_640x360.264", "fields/mbaff_refusal.264",
                             "h264/intra_cavlc_qp45_640x360.264"}) {
      const std::vector<uint8_t> bytes = testmedia::readFile(testmedia::path(part));
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
  }
  cases.push_back({joined, 40, 0});
  StripLogger logger;
  for (const auto& c : cases) {
    const std::string what = c.clip + " every " + std::to_string(c.interval) + " ms";
    VDIntraStrip::Settings settings;
    settings.width = 48;
    settings.height = 32;
    settings.interval = c.interval;
    settings.count = c.count;
    const StripRun alone = runStrip(c.clip, dir, settings, &logger);
    EXPECT_TRUE(alone.written > 0 || !alone.failure.empty()) << what;
    for (const int workers : {1, 3}) {
      settings.workers = workers;
      settings.unitLimit = VDIntraStrip::Settings().unitLimit;
      expectSameRun(alone, runStrip(c.clip, dir, settings, &logger), what + ", workers " + std::to_string(workers));
    }
    settings.unitLimit = 1;
    expectSameRun(alone, runStrip(c.clip, dir, settings, &logger), what + ", every unit too big to keep");
  }
  fs::remove_all(dir);
  fs::remove_all(fs::path(joined).parent_path());
}

// Images appear one after another: when the observer sees a picture, every
// image before it is written and none after it; an abort there ends the run
// with what was written, and no image or temporary file follows.
TEST(IntraStripThreaded, ImagesInOrderAndAbortWritesNothingMore) {
  const std::string dir = testmedia::tempDir("intrastrip-order");
  for (const int workers : {0, 4}) {
    StripLogger logger;
    VDIntraStrip::Settings settings;
    settings.width = 32;
    settings.height = 24;
    settings.interval = 40;
    settings.workers = workers;
    int seenBefore = 0;
    bool ordered = true;
    VDFileStream in(testmedia::path("h264/intra_cavlc_qp45_640x360.264").c_str(), false);
    in.open();
    VDFilterNALU units(&in, 0);
    fs::remove_all(dir);
    fs::create_directories(dir);
    settings.name = dir + "/o.jpg";
    settings.observer = [&](const VDPicture&, long long) {
      ++seenBefore;
      for (int i = 1; i <= seenBefore + 1; ++i) {
        const bool exists = fs::exists(VDThumbnailH264::imageName(settings.name, i, false));
        ordered = ordered && exists == (i < seenBefore);
      }
      if (seenBefore == 3) logger.setUserAbort(true);
    };
    VDIntraStrip strip(&units, settings, &logger);
    const int written = strip.run();
    in.close();
    EXPECT_TRUE(ordered) << "workers " << workers;
    EXPECT_EQ(seenBefore, 3) << "workers " << workers;
    EXPECT_EQ(written, 3) << "workers " << workers;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"o_1.jpg", "o_2.jpg", "o_3.jpg"})) << "workers " << workers;
  }
  fs::remove_all(dir);
}

TEST(IntraStripThreaded, WorkersOnlyWherePaid) {
  EXPECT_EQ(VDIntraStrip::workersFor(50, 1), 0);
  EXPECT_EQ(VDIntraStrip::workersFor(1, 8), 0);  // a poster is one picture
  EXPECT_EQ(VDIntraStrip::workersFor(50, 4), 4);
  EXPECT_EQ(VDIntraStrip::workersFor(0, 64), 8);
  EXPECT_GE(VDIntraStrip::processorsAvailable(), 1);
}
