// Tests the helper executable against peers that hold, stall or misuse its connections, and its own end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "HelperTestSupport.h"
#include "support/TestMedia.h"
#include "taskmanager/src/HelperLimits.h"
#include "taskmanager/src/OrraProcessClient.h"
#include "taskmanager/src/ProcessTaskQueue.h"

namespace {

using namespace helpertest;

// A line of /proc/<pid>/status as a number ("Threads", "VmRSS" in kB).
long statusValue(pid_t pid, const std::string& key) {
  // Reads the status file line by line and returns -1 when the process is gone or the key is
  // absent.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Only a line that starts with the key and a colon matches, so one key can't match a longer
    // one. atol skips the spaces and stops at the unit: "VmRSS:   1234 kB" gives 1234.
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// The first bytes of a filmstrip request whose header announces a block of the size.
std::vector<uint8_t> announcingHeader(uint32_t dataSize) {
  // Five 32-bit words in host order, with the announced size second. The hundred zero bytes after
  // them are all that is sent of the block, so 120 bytes arrive against a megabyte announced.
  uint32_t words[5] = {0xAABBCCDD, dataSize, TASK_FILMSTRIP, 1, 0};
  std::vector<uint8_t> bytes(sizeof words + 100, 0);
  std::memcpy(bytes.data(), words, sizeof words);
  return bytes;
}

// A fresh connection that must still get a finished answer shows the helper survived what the test
// did before.
void expectVideoInfoAnswered(int port) {
  OrraProcessClient client(port);
  client.connect();
  auto task = newTask(7, TASK_VIDEOINFO, testmedia::path("movies/mp4_320x240_noaudio.mp4"));
  runThrough(client, *task);
  EXPECT_EQ(task->status, TASK_FINISHED) << task->getError();
}

TEST(HelperHardening, ConnectionsBeyondTheBoundAreClosedAndTheHelperLivesOn) {
  RunningHelper helper;
  ASSERT_GT(helper.port, 0);
  std::vector<int> held;
  for (int i = 0; i < 40; ++i) held.push_back(connectTo(helper.port));
  // The refused ones are closed as soon as the helper gets to them; the rest stay open.
  std::vector<bool> closed(held.size(), false);
  // An end found closed stays counted without being polled again. The rest are polled with no
  // wait.
  auto countClosed = [&] {
    int n = 0;
    for (size_t i = 0; i < held.size(); ++i) {
      if (!closed[i]) closed[i] = closedByPeer(held[i], 0ms);
      n += closed[i] ? 1 : 0;
    }
    return n;
  };
  auto end = std::chrono::steady_clock::now() + 10s;
  // Waits up to ten seconds for the excess to close. With a bound of 32, that would be 8 of the
  // 40.
  while (countClosed() < 40 - helperlimits::kMaxConnections && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  // The extra pause lets any wrongly closed accepted connection show up, so the count must be
  // exact and not merely reached.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(countClosed(), 40 - helperlimits::kMaxConnections);
  // Allows one thread per served connection and two more.
  EXPECT_LE(statusValue(helper.pid, "Threads"), helperlimits::kMaxConnections + 2);
  for (int fd : held) close(fd);
  // -1 means the helper had not ended within the time.
  EXPECT_EQ(helper.waitExit(100ms), -1);  // still running
  expectVideoInfoAnswered(helper.port);
}

TEST(HelperHardening, IdleAndStalledConnectionsAreClosedAndAnnouncedBlocksCostNothingYet) {
  // A 1.5 s idle limit lets the 5 s waits below see every stalled connection closed.
  RunningHelper helper({"ORRAQTHELPER_IDLE_CONNECTION_MS=1500"});
  ASSERT_GT(helper.port, 0);
  const long before = statusValue(helper.pid, "VmRSS");
  // Each announces a megabyte and sends a hundred bytes of it, then stalls; one says nothing at all.
  std::vector<int> stalled;
  auto header = announcingHeader(1 << 20);
  // These ends and the silent one stay below the bound, so any close seen later comes from the
  // idle limit, not from refusal.
  for (int i = 0; i < helperlimits::kMaxConnections - 2; ++i) {
    int fd = connectTo(helper.port);
    ASSERT_TRUE(writeAll(fd, header.data(), header.size()));
    stalled.push_back(fd);
  }
  int silent = connectTo(helper.port);
  std::this_thread::sleep_for(500ms);
  // Measured at 500 ms, before the idle limit closes anything.
  const long during = statusValue(helper.pid, "VmRSS");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitizer's own memory per thread hides the figure; the plain build checks it.
  EXPECT_LT(during - before, 4 * 1024) << "kB grown while blocks were only announced";
#else
  (void)before;
  (void)during;
#endif
  for (int fd : stalled) EXPECT_TRUE(closedByPeer(fd, 5s));
  EXPECT_TRUE(closedByPeer(silent, 5s));
  for (int fd : stalled) close(fd);
  close(silent);
  expectVideoInfoAnswered(helper.port);
}

TEST(HelperHardening, OnlyLocalFilesAreOpened) {
  RunningHelper helper;
  int lure = 0;
  // A listener the helper would reach if it opened the network names; nothing should connect to
  // it.
  int listener = listenAnyPort(&lure);
  ASSERT_GE(listener, 0);
  OrraProcessClient client(helper.port);
  client.connect();
  for (std::string name : {"tcp://127.0.0.1:" + std::to_string(lure) + "/clip.avi",
                           "http://127.0.0.1:" + std::to_string(lure) + "/clip.avi"}) {
    auto task = newTask(1, TASK_VIDEOINFO, name);
    runThrough(client, *task);
    EXPECT_EQ(task->status, TASK_FAILED) << name;
    EXPECT_EQ(task->getError(), "Cannot open movie") << name;
  }
  // A zero-time poll: a pending connection would make the listener readable.
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the helper connected out";
  close(listener);
}

TEST(HelperHardening, FilmstripImagesStayInTheFolderTheTaskNames) {
  RunningHelper helper;
  OrraProcessClient client(helper.port);
  client.connect();
  const std::string dir = testmedia::tempDir("helper-strip-place");
  mkdir((dir + "/inner").c_str(), 0755);
  const std::string outside = dir + "/outside.jpg";
  std::ofstream(outside) << "mine";
  // A symlink with the first image's name for base "linked.jpg", pointing outside the folder;
  // writing through it would change outside.jpg.
  symlink(outside.c_str(), (dir + "/inner/linked_1.jpg").c_str());
  // A relative name, names with ".." or "." parts, a folder, the linked name, and an empty name.
  const std::string refused[] = {"inner/f.jpg", dir + "/inner/../f.jpg", dir + "/inner/./f.jpg", dir + "/inner/",
                                 dir + "/inner/linked.jpg", ""};
  int id = 1;
  for (const std::string& name : refused) {
    auto task = newTask(id++, TASK_FILMSTRIP, testmedia::path("movies/mp4_320x240_noaudio.mp4"));
    task->withParams([&](OrraTaskParams& p) {
      p.setString("__imagename", name.c_str());
      p.setInt("__width", 32);
      p.setInt("__height", 24);
      p.setInt("__interval", 400);
      p.setInt("__count", 2);
    });
    runThrough(client, *task);
    EXPECT_EQ(task->status, TASK_FAILED) << name;
    EXPECT_EQ(task->getError(), "Illegal image name") << name;
  }
  EXPECT_EQ(testmedia::readFile(outside), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
  struct stat st;
  // The ".." name must not have written its first image in the outer folder.
  EXPECT_NE(stat((dir + "/f_1.jpg").c_str(), &st), 0);
}

TEST(HelperHardening, AHelperEndsWhenItsLauncherHasGoneOrWhenLeftAlone) {
  {
    RunningHelper helper;
    ASSERT_GT(helper.port, 0);
    int fd = connectTo(helper.port);  // a connection does not keep it once its launcher has gone
    // Closing the test's end of the socket pair is what the helper sees when its launcher goes. It
    // must exit even with a connection open.
    helper.closeChannel();
    EXPECT_EQ(helper.waitExit(5s), 0);
    close(fd);
  }
  {
    // With an 800 ms limit, the held connection keeps the helper past 1500 ms, and it exits once
    // that connection closes.
    RunningHelper helper({"ORRAQTHELPER_IDLE_MS=800"});
    ASSERT_GT(helper.port, 0);
    int fd = connectTo(helper.port);
    EXPECT_EQ(helper.waitExit(1500ms), -1);  // a connection keeps it
    close(fd);
    EXPECT_EQ(helper.waitExit(5s), 0);
  }
}

}  // namespace
