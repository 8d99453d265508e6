// Tests the task bodies that run in this process on real clips.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "taskmanager/src/TaskBodies.h"
#include "taskmanager/src/TaskManager.h"
#include "videotools/api/VideoReader.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDVideoInfo.h"

namespace {

const char* const kClip = "ts/m2ts_320x240_ac3_32000_mono.m2ts";

// A manager's shutdown sets the process-wide abort flag: put it back for the next test.
struct AbortFlagRestore {
  // Runs even when an ASSERT leaves the test early.
  ~AbortFlagRestore() { g_userAbort = false; }
};

// Returns full paths and skips every name starting with '.', including "." and "..". It returns
// nothing if the directory cannot be opened.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return names;
}

// Removes files one level deep and then the directory; rmdir fails if any subdirectory remains.
void removeDir(const std::string& dir) {
  for (const std::string& file : filesIn(dir)) std::remove(file.c_str());
  rmdir(dir.c_str());
}

struct Outcome {
  int id, status;
};

// A blocking task: the status submitTask returns is treated as the task's final one.
Outcome runBlocking(TaskManager& m, int type, const OrraTaskParams& params) {
  int id = m.createTask(true, 2, nullptr);
  return {id, m.submitTask(id, type, params)};
}

TEST(TaskBodies, VideoInfoBlockHoldsTheReadersRecord) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  struct Case {
    const char* clip;
    int width, height;  // ffprobe
  };
  // Each clip's block is compared byte for byte with the record the reader itself builds.
  for (Case c : {Case{kClip, 320, 240}, Case{"ts/m2ts_1280x720_50p_lpcm_stereo.m2ts", 1280, 720},
                 Case{"ts/avchd/avchd-1080i25-ac3-2ch.m2ts", 1920, 1080}}) {
    OrraTaskParams params;
    params.setString("__filename", testmedia::path(c.clip).c_str());
    Outcome run = runBlocking(m, TASK_VIDEOINFO, params);
    ASSERT_EQ(run.status, TASK_FINISHED) << c.clip << ": " << m.getError(run.id);
    std::vector<uint8_t> block = m.getParamStructureData(run.id, "__videoinfo");
    ASSERT_EQ(block.size(), static_cast<size_t>(kVideoInfoBlockSize)) << c.clip;

    VideoReader reader(testmedia::path(c.clip).c_str(), false, nullptr);
    VDMovieDesc desc;
    reader.readInfo(desc);
    VDVideoInfo expected;
    desc.getVideoInfo(expected);
    EXPECT_EQ(std::memcmp(block.data(), &expected, sizeof expected), 0) << c.clip;

    VDVideoInfo got;
    std::memcpy(&got, block.data(), sizeof got);
    EXPECT_EQ(got.nCodecs, 2) << c.clip;
    EXPECT_EQ(got.codecs[0].width, c.width) << c.clip;
    EXPECT_EQ(got.codecs[0].height, c.height) << c.clip;
    // Entries 2 and 3 and the 16 spare bytes are zero.
    const uint8_t* spare = block.data() + offsetof(VDVideoInfo, codecs) + 2 * sizeof(VDCodecInfo);
    const uint8_t* end = block.data() + block.size();
    EXPECT_EQ(std::vector<uint8_t>(spare, end), std::vector<uint8_t>(static_cast<size_t>(end - spare), 0)) << c.clip;
  }
}

TEST(TaskBodies, FilmstripCountsTheImagesItWrote) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  std::string dir = testmedia::tempDir("filmstrip");
  OrraTaskParams params;
  params.setString("__filename", testmedia::path(kClip).c_str());
  params.setString("__imagename", (dir + "/frame").c_str());
  params.setInt("__width", 160);
  params.setInt("__height", 120);
  params.setInt("__interval", 200);
  params.setInt("__count", 50);
  Outcome run = runBlocking(m, TASK_FILMSTRIP, params);
  ASSERT_EQ(run.status, TASK_FINISHED) << m.getError(run.id);
  // The count must lie between 1 and the requested 50, and __imagecount must equal the files
  // actually written.
  int written = static_cast<int>(filesIn(dir).size());
  EXPECT_GT(written, 0);
  EXPECT_LE(written, 50);
  EXPECT_EQ(m.getParamInt(run.id, "__imagecount"), written);
  removeDir(dir);
}

TEST(TaskBodies, SkipDeblockReachesTheReader) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  std::vector<std::vector<uint8_t>> images;
  // Each run uses its own directory, so each must produce exactly one image.
  for (int skip : {0, 1}) {
    std::string dir = testmedia::tempDir(skip ? "poster-skip" : "poster");
    OrraTaskParams params;
    params.setString("__filename", testmedia::path(kClip).c_str());
    params.setString("__imagename", (dir + "/poster").c_str());
    params.setInt("__width", 320);
    params.setInt("__height", 240);
    params.setInt("__skipdeblock", skip);
    Outcome run = runBlocking(m, TASK_THUMBNAIL, params);
    ASSERT_EQ(run.status, TASK_FINISHED) << m.getError(run.id);
    std::vector<std::string> files = filesIn(dir);
    ASSERT_EQ(files.size(), 1u);
    images.push_back(testmedia::readFile(files[0]));
    removeDir(dir);
  }
  // The two images must differ, which shows __skipdeblock reached the reader.
  EXPECT_NE(images[0], images[1]);  // the same picture without its loop filter
}

TEST(TaskBodies, ReaderRefusalsFailTheTask) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  struct Case {
    int type;
    std::string file;
    const char* error;  // null: any text
  };
  const std::string missing = testmedia::path("ts/no-such-clip.MTS");
  // Names ending in .avi or with no suffix fail with "Unknown File Type". A missing clip only has
  // to fail with some non-empty text.
  for (const Case& c : {Case{TASK_THUMBNAIL, "/tmp/clip.avi", "Unknown File Type"},
                        Case{TASK_THUMBNAIL, "/tmp/clip", "Unknown File Type"},
                        Case{TASK_VIDEOINFO, missing, nullptr}, Case{TASK_FILMSTRIP, missing, nullptr}}) {
    OrraTaskParams params;
    params.setString("__filename", c.file.c_str());
    params.setString("__imagename", "/tmp/never");
    params.setInt("__count", 2);
    Outcome run = runBlocking(m, c.type, params);
    EXPECT_EQ(run.status, TASK_FAILED) << c.file;
    if (c.error) {
      EXPECT_EQ(m.getError(run.id), c.error) << c.file;
    } else {
      EXPECT_FALSE(m.getError(run.id).empty()) << c.file;
    }
  }
}

}  // namespace
