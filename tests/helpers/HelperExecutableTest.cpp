// Tests the helper executable's answers against the in-process work, and its peer check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <regex>

#include "HelperTestSupport.h"
#include "support/TestMedia.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraProcessClient.h"
#include "taskmanager/src/PeerUser.h"
#include "taskmanager/src/ProcessTaskQueue.h"
#include "taskmanager/src/TaskBodies.h"
#include "videotools/core/VDVideoInfo.h"

namespace {

using namespace helpertest;

std::vector<uint8_t> videoInfoOf(OrraTask& task) {
  return task.withParams([](const OrraTaskParams& p) {
    const uint8_t* d = p.getStructureData("__videoinfo");
    return d ? std::vector<uint8_t>(d, d + p.getStructureSize("__videoinfo")) : std::vector<uint8_t>();
  });
}

TEST(HelperExecutable, VideoInformationOfQuickTimeMoviesEqualsTheInProcessRecord) {
  RunningHelper helper;
  OrraProcessClient client(helper.port);
  client.connect();
  int id = 1;
  for (const char* clip : {"movies/mov_640x360_ipb_pcm_s16le.mov", "movies/mov_320x240_timescale7777.mov",
                           "movies/mp4_640x360_aac_faststart.mp4", "movies/mp4_320x240_noaudio.mp4"}) {
    auto remote = newTask(id++, TASK_VIDEOINFO, testmedia::path(clip));
    runThrough(client, *remote);
    auto local = newTask(id++, TASK_VIDEOINFO, testmedia::path(clip));
    EXPECT_EQ(videoInfoInProcess(*local), TASK_FINISHED) << clip;
    EXPECT_EQ(remote->status, TASK_FINISHED) << clip << " " << remote->getError();
    auto info = videoInfoOf(*remote);
    ASSERT_EQ(info.size(), 2328u) << clip;
    EXPECT_EQ(info, videoInfoOf(*local)) << clip;
  }
  // A file the helper cannot read fails with the reader's text and an empty record.
  auto missing = newTask(id++, TASK_VIDEOINFO, "/nonexistent/clip.mov");
  runThrough(client, *missing);
  EXPECT_EQ(missing->status, TASK_FAILED);
  EXPECT_FALSE(missing->getError().empty());
}

TEST(HelperExecutable, MotionJpegAviIsReadThroughLibavformat) {
  RunningHelper helper;
  OrraProcessClient client(helper.port);
  client.connect();
  const std::string avi = testmedia::path("movies/avi_320x240_mjpeg_pcm_u8.avi");
  auto task = newTask(1, TASK_VIDEOINFO, avi);
  runThrough(client, *task);
  ASSERT_EQ(task->status, TASK_FINISHED) << task->getError();
  VDVideoInfo info;
  auto block = videoInfoOf(*task);
  ASSERT_EQ(block.size(), 2328u);
  std::memcpy(&info, block.data(), sizeof info);

  // What ffprobe recorded of the clip.
  std::string probe = testmedia::readText(testmedia::path("movies/avi_320x240_mjpeg_pcm_u8.ffprobe.json"));
  auto field = [&](const char* name, size_t from = 0) {
    std::smatch m;
    std::string rest = probe.substr(from);
    std::regex re(std::string("\"") + name + "\":\\s*\"?([0-9./]+)");
    return std::regex_search(rest, m, re) ? m[1].str() : std::string();
  };
  EXPECT_EQ(info.nCodecs, 2);
  EXPECT_STREQ(info.codecs[0].codecName, "MJPG");
  EXPECT_STREQ(info.codecs[0].codecType, "Video");
  EXPECT_EQ(std::to_string(info.codecs[0].width), field("width"));
  EXPECT_EQ(std::to_string(info.codecs[0].height), field("height"));
  EXPECT_EQ(field("avg_frame_rate"), "15/1");
  EXPECT_DOUBLE_EQ(info.codecs[0].fps, 15.0);
  EXPECT_EQ(std::to_string(info.codecs[0].nFrames), field("nb_read_frames"));
  EXPECT_STREQ(info.codecs[1].codecType, "Audio");
  EXPECT_EQ(std::to_string(info.codecs[1].sample_rate), field("sample_rate"));
  EXPECT_EQ(info.codecs[1].channels, 1);
  EXPECT_EQ(std::to_string(info.file_size), field("size", probe.find("\"format\"")));
  EXPECT_EQ(info.duration, 1000);

  // A filmstrip of one frame every 200 ms: frames 0, 3, 6, 9, 12 of the 15.
  std::string dir = testmedia::tempDir("helper-avi");
  auto strip = newTask(2, TASK_FILMSTRIP, avi);
  strip->withParams([&](OrraTaskParams& p) {
    p.setString("__imagename", (dir + "/strip.jpg").c_str());
    p.setInt("__width", 160);
    p.setInt("__height", 120);
    p.setInt("__interval", 200);
    p.setInt("__count", 50);
  });
  runThrough(client, *strip);
  ASSERT_EQ(strip->status, TASK_FINISHED) << strip->getError();
  EXPECT_EQ(strip->withParams([](const OrraTaskParams& p) { return p.getInt("__imagecount"); }), 5);
  for (int i = 1; i <= 6; ++i) {
    struct stat st;
    bool exists = stat((dir + "/strip_" + std::to_string(i) + ".jpg").c_str(), &st) == 0;
    EXPECT_EQ(exists, i <= 5) << i;
  }
  auto jpeg = testmedia::readFile(dir + "/strip_1.jpg");
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

TEST(HelperExecutable, FilmstripOfAQuickTimeMovieWritesTheInProcessImages) {
  RunningHelper helper;
  OrraProcessClient client(helper.port);
  client.connect();
  const std::string clip = testmedia::path("movies/mp4_320x240_noaudio.mp4");
  std::string remoteDir = testmedia::tempDir("helper-strip-remote"), localDir = testmedia::tempDir("helper-strip-local");
  auto request = [&](int id, const std::string& dir) {
    auto task = newTask(id, TASK_FILMSTRIP, clip);
    task->withParams([&](OrraTaskParams& p) {
      p.setString("__imagename", (dir + "/f.jpg").c_str());
      p.setInt("__width", 96);
      p.setInt("__height", 72);
      p.setInt("__interval", 400);
      p.setInt("__count", 3);
    });
    return task;
  };
  auto remote = request(1, remoteDir);
  runThrough(client, *remote);
  auto local = request(2, localDir);
  EXPECT_EQ(filmstripInProcess(*local), TASK_FINISHED);
  ASSERT_EQ(remote->status, TASK_FINISHED) << remote->getError();
  int count = remote->withParams([](const OrraTaskParams& p) { return p.getInt("__imagecount"); });
  EXPECT_GT(count, 0);
  EXPECT_EQ(count, local->withParams([](const OrraTaskParams& p) { return p.getInt("__imagecount"); }));
  for (int i = 1; i <= count; ++i) {
    std::string name = "/f_" + std::to_string(i) + ".jpg";
    EXPECT_EQ(testmedia::readFile(remoteDir + name), testmedia::readFile(localDir + name)) << name;
  }
  // The helper's log comes back with the reply.
  EXPECT_STRNE(remote->getLogger()->getString(), "");
}

TEST(HelperExecutable, AnswersMovieExportAndEndsOnTheKillMessage) {
  RunningHelper helper;
  OrraProcessClient client(helper.port);
  client.connect();
  auto exportTask = newTask(1, TASK_MOVIEEXPORT, "");
  uint8_t data[16] = {1, 2, 3};
  exportTask->withParams([&](OrraTaskParams& p) { p.setStructure("__movieexport", 16, data); });
  runThrough(client, *exportTask);
  EXPECT_EQ(exportTask->status, TASK_FAILED);
  EXPECT_EQ(exportTask->getError(), "Movie export is not available");

  client.sendKill();
  EXPECT_EQ(helper.waitExit(10s), 0);
}

TEST(HelperExecutableThreaded, EightConcurrentRequestsOnOneConnection) {
  RunningHelper helper;
  OrraProcessClient client(helper.port);
  client.connect();
  const char* clips[] = {"movies/mov_320x240_timescale7777.mov", "movies/mp4_320x240_noaudio.mp4",
                         "movies/avi_320x240_mjpeg_pcm_u8.avi", "movies/mp4_320x240_ac3.mp4"};
  std::vector<std::unique_ptr<OrraTask>> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(newTask(100 + i, TASK_VIDEOINFO, testmedia::path(clips[i % 4])));
  std::mutex sendLock;  // sends are serialised, as the process table does
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&, i] {
      ProcessTaskQueue q;
      {
        std::lock_guard<std::mutex> hold(sendLock);
        client.sendTask({tasks[i].get(), &q});
      }
      ProcessTask answered;
      auto end = std::chrono::steady_clock::now() + 60s;
      while (!q.waitPop(answered, 50) && std::chrono::steady_clock::now() < end) {
      }
    });
  }
  for (auto& w : workers) w.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(tasks[i]->status, TASK_FINISHED) << i << " " << tasks[i]->getError();
    EXPECT_EQ(videoInfoOf(*tasks[i]), videoInfoOf(*tasks[i % 4])) << i;
  }
}

TEST(HelperPeers, TheSocketTableNamesThePeersOwner) {
  // Row 1 is an earlier connection of the same ports in TIME_WAIT, listed as owned by 0: never the answer.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:C35F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0 100 0 0 10 0\n"
      "   1: 0100007F:C35F 0100007F:9C40 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0000000000000000\n"
      "   2: 0100007F:C35F 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0 20 4 30 10 -1\n"
      "   3: 0100007F:9C40 0100007F:C35F 01 00000000:00000000 00:00000000 00000000    65534        0 3 1 0 20 4 30 10 -1\n";
  uid_t owner = 0;
  const uint32_t loopback = 0x7F000001;
  ASSERT_TRUE(findTcpSocketOwner(table, loopback, 50015, loopback, 40000, &owner));
  EXPECT_EQ(owner, 1000u);
  ASSERT_TRUE(findTcpSocketOwner(table, loopback, 40000, loopback, 50015, &owner));
  EXPECT_EQ(owner, 65534u);
  EXPECT_FALSE(findTcpSocketOwner(table, loopback, 50015, loopback, 40001, &owner));
  EXPECT_FALSE(findTcpSocketOwner(table, 0x7F000002, 50015, loopback, 40000, &owner));

  // Connections the helper has not accepted yet have no socket file (inode 0), and older kernels list
  // them as owned by 0: their owner is the listener's, on the address or on any address.
  const std::string unaccepted =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000:C35F 00000000:0000 0A 00000000:00000001 00:00000000 00000000 65534        0 71 2 0 100 0 0 10 0\n"
      "   1: 0100007F:C35F 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 0 1 0 20 4 30 10 -1\n"
      "   2: 0100007F:C360 00000000:0000 0A 00000000:00000001 00:00000000 00000000  1000        0 72 2 0 100 0 0 10 0\n"
      "   3: 0100007F:C360 0100007F:9C41 01 00000000:00000000 00:00000000 00000000     0        0 0 1 0 20 4 30 10 -1\n"
      "   4: 0100007F:C361 0100007F:9C42 01 00000000:00000000 00:00000000 00000000     0        0 0 1 0 20 4 30 10 -1\n";
  ASSERT_TRUE(findTcpSocketOwner(unaccepted, loopback, 50015, loopback, 40000, &owner));
  EXPECT_EQ(owner, 65534u);
  ASSERT_TRUE(findTcpSocketOwner(unaccepted, loopback, 50016, loopback, 40001, &owner));
  EXPECT_EQ(owner, 1000u);
  // Without a listener the end has closed (a client that wrote and left before the accept): the row's owner.
  ASSERT_TRUE(findTcpSocketOwner(unaccepted, loopback, 50017, loopback, 40002, &owner));
  EXPECT_EQ(owner, 0u);
}

// Whether the kernel's table names the owner of a connection end that sent a message its peer has not
// accepted yet and closed, as the client below does: older kernels list such an end as owned by 0, so a
// helper of another user than root cannot tell that it came from its own user.
bool closedEndsNameTheirOwner() {
  int listener = socket(AF_INET, SOCK_STREAM, 0), client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{}, from{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at, fromSize = sizeof from;
  const uint8_t message[TaskSerialised::kHeaderSize] = {};
  bool named = false;
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) == 0 &&
      connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      getsockname(client, reinterpret_cast<sockaddr*>(&from), &fromSize) == 0 &&
      writeAll(client, message, sizeof message)) {
    shutdown(client, SHUT_RDWR);
    close(client);
    client = -1;
    named = peerIsSameUser(INADDR_LOOPBACK, ntohs(at.sin_port), INADDR_LOOPBACK, ntohs(from.sin_port));
  }
  if (client >= 0) close(client);
  close(listener);
  return named;
}

// The helper is held still, so the client connects, asks it to end and closes before it is accepted: neither
// end's socket has a file for the other to look up, and both must still know the peer as their own user.
TEST(HelperPeers, AKillSentAndClosedBeforeTheAcceptIsHeard) {
  if (!closedEndsNameTheirOwner()) GTEST_SKIP() << "this kernel lists a closed end as owned by 0";
  RunningHelper helper;
  ASSERT_EQ(kill(helper.pid, SIGSTOP), 0);
  {
    OrraProcessClient client(helper.port);
    client.connect();
    client.sendKill();
  }
  ASSERT_EQ(kill(helper.pid, SIGCONT), 0);
  EXPECT_EQ(helper.waitExit(20s), 0);
}

// Both ends refuse a peer of another user; needs root to run the other side as nobody.
TEST(HelperPeers, AnotherUsersHelperOrClientIsRefused) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  {
    RunningHelper foreign({}, {"/usr/bin/setpriv", "--reuid=nobody"});
    if (foreign.port <= 0 || !canConnect(foreign.port)) GTEST_SKIP() << "nobody cannot run the helper here";
    OrraProcessClient client(foreign.port);
    try {
      client.connect();
      ADD_FAILURE() << "connected to another user's helper";
    } catch (const OrraException& e) {
      EXPECT_EQ(e.message(), "Helper runs as another user");
    }
    EXPECT_FALSE(client.isConnected());
  }
  {
    // Our helper, and a client that runs as nobody: the helper closes the
    // connection without answering. The client is a shell's /dev/tcp, as nobody.
    RunningHelper helper;
    auto request = newTask(1, TASK_VIDEOINFO, "/m/x.avi");
    TaskSerialised m;
    m.fromTask(*request, true);
    auto bytes = messageBytes(m);
    std::string dir = testmedia::tempDir("helper-foreign");
    chmod(dir.c_str(), 0777);
    std::string requestFile = dir + "/request.bin", answerFile = dir + "/answer.bin";
    FILE* f = std::fopen(requestFile.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    chmod(requestFile.c_str(), 0644);
    // The helper may close before the request is written or read back: only the connection must succeed.
    std::string script = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(helper.port) + " || exit 3; cat " +
                         requestFile + " >&3 2>/dev/null; timeout 10 cat <&3 > " + answerFile + " 2>/dev/null; exit 0";
    Child foreignClient({"/usr/bin/setpriv", "--reuid=nobody", "/bin/bash", "-c", script});
    EXPECT_EQ(foreignClient.waitExit(20s), 0);
    struct stat st;
    ASSERT_EQ(stat(answerFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);  // closed, nothing answered

    // The same request from this user is answered.
    OrraProcessClient client(helper.port);
    client.connect();
    runThrough(client, *request);
    EXPECT_EQ(request->status, TASK_FAILED);
    EXPECT_FALSE(request->getError().empty());
  }
}

}  // namespace
