// Tests the helper client: replies to their requests, a vanished or foreign peer, abort.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "HelperTestSupport.h"
#include "taskmanager/src/ClassCheck.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraProcessClient.h"
#include "taskmanager/src/ProcessTaskQueue.h"

namespace {

using namespace helpertest;

// Builds a running video-info request with the given id and file name. The id is what a reply from
// the helper is matched on.
std::unique_ptr<OrraTask> requestTask(int id, const char* fileName = "/m/clip.avi") {
  auto task = std::make_unique<OrraTask>(true, 2, nullptr, std::make_shared<VDStringLogger>(50000));
  task->id = id;
  task->type = TASK_VIDEOINFO;
  task->status = TASK_RUNNING;
  task->withParams([&](OrraTaskParams& p) { p.setString("__filename", fileName); });
  return task;
}

// Builds a finished reply for a task id. The first byte of its 2328-byte __videoinfo structure
// holds the id's low byte, so a test can tell which reply reached which task. An optional log line
// travels with it.
std::unique_ptr<OrraTask> finishedReply(int id, const char* log = nullptr) {
  auto reply = std::make_unique<OrraTask>(true, 2, nullptr, std::make_shared<VDStringLogger>(5000));
  reply->id = id;
  reply->type = TASK_VIDEOINFO;
  reply->status = TASK_FINISHED;
  uint8_t info[2328] = {};
  info[0] = static_cast<uint8_t>(id);
  reply->withParams([&](OrraTaskParams& p) { p.setStructure("__videoinfo", 2328, info); });
  if (log) reply->getLogger()->log(log);
  return reply;
}

// Polls waitPop with a wait of 50 each time for up to 10 s. If nothing arrives, the default
// ProcessTask is returned, and callers compare its task with the one they expect.
ProcessTask waitAnswer(ProcessTaskQueue& q) {
  ProcessTask answered;
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!q.waitPop(answered, 50) && std::chrono::steady_clock::now() < end) {
  }
  return answered;
}

// Polls every 5 ms for up to 10 s and reports whether the client ended up disconnected.
bool waitDisconnected(OrraProcessClient& client) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (client.isConnected() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  return !client.isConnected();
}

TEST(HelperClient, RepliesReachTheirOwnRequestsInAnyOrder) {
  // The fake helper reads both requests before answering, so both are pending when the replies
  // arrive.
  FakeHelper helper([](int fd) {
    TaskSerialised a, b;
    ASSERT_TRUE(readRequest(fd, a));
    ASSERT_TRUE(readRequest(fd, b));
    // A reply nobody waits for is read whole and dropped; then the two in reverse order.
    auto stray = replyBytes(*finishedReply(99, "stray"));
    // The '%' sequences check that the log is kept as text and not expanded as a format.
    auto second = replyBytes(*finishedReply(b.toTask()->id, "second 100% %s %n done"));
    // 2500 characters is more than a line keeps; the client keeps 1999 of them and a newline, as
    // checked at the end.
    auto first = replyBytes(*finishedReply(a.toTask()->id, std::string(2500, 'L').c_str()));
    writeAll(fd, stray.data(), stray.size());
    writeAll(fd, second.data(), second.size());
    writeAll(fd, first.data(), first.size());
    TaskSerialised end;
    // Blocks until the client closes, holding the connection open while the client handles the
    // replies.
    readRequest(fd, end);  // until the client goes
  });
  OrraProcessClient client(helper.port);
  client.connect();
  ASSERT_TRUE(client.isConnected());
  auto t1 = requestTask(1), t2 = requestTask(2);
  // Only t2 carries orraMediaId. It is checked after the reply to be still 5.
  t2->withParams([](OrraTaskParams& p) { p.setInt("orraMediaId", 5); });
  ProcessTaskQueue q1, q2;
  // Each request gets its own queue, so each answer can be checked against its own task.
  client.sendTask({t1.get(), &q1});
  client.sendTask({t2.get(), &q2});
  EXPECT_EQ(waitAnswer(q2).task, t2.get());
  EXPECT_EQ(waitAnswer(q1).task, t1.get());
  for (auto* t : {t1.get(), t2.get()}) {
    EXPECT_EQ(t->status, TASK_FINISHED);
    EXPECT_EQ(t->withParams([](const OrraTaskParams& p) { return p.getStructureData("__videoinfo")[0]; }), t->id);
  }
  EXPECT_EQ(t2->withParams([](const OrraTaskParams& p) { return p.getInt("orraMediaId"); }), 5);
  // Log text from the helper is text, never a format; a line keeps 1999 characters.
  EXPECT_NE(std::string(t2->getLogger()->getString()).find("second 100% %s %n done"), std::string::npos);
  std::string longLog = t1->getLogger()->getString();
  std::string cut(1999, 'L');
  cut.push_back('\n');
  EXPECT_EQ(longLog, cut);
  ProcessTask none;
  // Every request was answered, so nothing is left pending.
  EXPECT_FALSE(client.takeAnyPending(none));
}

TEST(HelperClient, AHelperThatGoesAwayFailsEveryPendingRequest) {
  // The helper reads three requests and returns without answering any of them.
  FakeHelper helper([](int fd) {
    TaskSerialised m;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(readRequest(fd, m));
  });
  OrraProcessClient client(helper.port);
  client.connect();
  auto t1 = requestTask(11), t2 = requestTask(12), t3 = requestTask(13);
  ProcessTaskQueue q;
  for (auto* t : {t1.get(), t2.get(), t3.get()}) client.sendTask({t, &q});
  // Each of the three failures is delivered through the queue as an answer.
  for (int i = 0; i < 3; ++i) EXPECT_NE(waitAnswer(q).task, nullptr);
  for (auto* t : {t1.get(), t2.get(), t3.get()}) {
    EXPECT_EQ(t->status, TASK_FAILED);
    EXPECT_EQ(t->getError(), "Lost contact with Server");
  }
  EXPECT_TRUE(waitDisconnected(client));

  // A request sent on the dead connection is withdrawn before the failure is reported.
  auto late = requestTask(14);
  ProcessTaskQueue lateQueue;
  // The send itself must raise the lost-contact text. Afterwards the request is neither pending
  // nor answered through its queue.
  EXPECT_EQ(raisedText([&] { client.sendTask({late.get(), &lateQueue}); }), "Lost contact with Server");
  ProcessTask left;
  EXPECT_FALSE(client.takeAnyPending(left));
  EXPECT_FALSE(lateQueue.pop(left));
}

// A helper that ends while a request is on its way: whether the send or the
// reader notices first, the task is told it lost contact.
TEST(HelperClient, AHelperEndingMidRequestIsLostContact) {
  // Repeated ten times because which side sees the close first varies between runs; both paths
  // must give the same text.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    FakeHelper helper([](int fd) {
      uint8_t header[TaskSerialised::kHeaderSize];
      // The rest of the request is left unread: the close resets the connection.
      ASSERT_EQ(recv(fd, header, sizeof header, MSG_WAITALL), static_cast<ssize_t>(sizeof header));
    });
    OrraProcessClient client(helper.port);
    client.connect();
    // Larger than the connection holds unread, so the send is still on its way at the end.
    auto task = requestTask(21);
    task->type = TASK_MOVIEEXPORT;
    const std::vector<uint8_t> records(TaskSerialised::kMaxBlockSize - TaskSerialised::kHeadSize, 0x5a);
    task->withParams([&](OrraTaskParams& p) {
      p.setStructure("__movieexport", static_cast<int>(records.size()), records.data());
    });
    ProcessTaskQueue q;
    std::string told = raisedText([&] { client.sendTask({task.get(), &q}); });
    // The send raised nothing, so the failure must come through the queue instead.
    if (told.empty()) {
      EXPECT_NE(waitAnswer(q).task, nullptr);
      EXPECT_EQ(task->status, TASK_FAILED);
      told = task->getError();
    }
    EXPECT_EQ(told, "Lost contact with Server");
    // Already, so that the next task is not handed the dead connection.
    EXPECT_FALSE(client.isConnected());
  }
}

TEST(HelperClient, AListenerThatIsNoHelperNeverHangsTheClient) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(int id)> answer;
    const char* error;
  };
  // Packs five 32-bit fields in host byte order into a 20-byte reply header. The cases vary its
  // fields to give the answer each case name describes.
  auto header = [](uint32_t magic, uint32_t dataSize, int32_t type, int32_t flag, uint32_t extra) {
    std::vector<uint8_t> h(20);
    uint32_t fields[5] = {magic, dataSize, static_cast<uint32_t>(type), static_cast<uint32_t>(flag), extra};
    std::memcpy(h.data(), fields, 20);
    return h;
  };
  // The first four answers must be rejected as illegal. The last three end the connection early
  // and count as lost contact.
  const Case cases[] = {
      {"garbage", [](int) { return std::vector<uint8_t>(64, 0x5A); }, "Illegal Response from Server"},
      {"4 GiB data block", [&](int) { return header(TASK_MAGIC, 0xFFFFFFF0, 3, 0, 0); }, "Illegal Response from Server"},
      {"2 MiB log block", [&](int) { return header(TASK_MAGIC, 2592, 3, 0, 2u << 20); }, "Illegal Response from Server"},
      {"a request instead of a reply", [&](int) { return header(TASK_MAGIC, 520, 3, 1, 0); },
       "Illegal Response from Server"},
      {"closes inside a header", [](int) { return std::vector<uint8_t>{0xDD, 0xCC}; }, "Lost contact with Server"},
      {"closes inside a block",
       [&](int id) {
         auto bytes = replyBytes(*finishedReply(id));
         // A real reply cut 100 bytes short, so the connection ends inside its block.
         bytes.resize(bytes.size() - 100);
         return bytes;
       },
       "Lost contact with Server"},
      {"closes at once", [](int) { return std::vector<uint8_t>(); }, "Lost contact with Server"},
  };
  for (const Case& c : cases) {
    FakeHelper helper([&](int fd) {
      TaskSerialised m;
      ASSERT_TRUE(readRequest(fd, m));
      auto bytes = c.answer(m.toTask()->id);
      writeAll(fd, bytes.data(), bytes.size());
      // Closing only the write side gives the client end of data while the helper keeps reading.
      // The failure then comes from the answer, not from a failed send.
      shutdown(fd, SHUT_WR);
      TaskSerialised rest;
      readRequest(fd, rest);  // keep the connection until the client gives up
    });
    OrraProcessClient client(helper.port);
    client.connect();
    auto task = requestTask(21);
    ProcessTaskQueue q;
    client.sendTask({task.get(), &q});
    EXPECT_EQ(waitAnswer(q).task, task.get()) << c.what;
    EXPECT_EQ(task->status, TASK_FAILED) << c.what;
    EXPECT_EQ(task->getError(), c.error) << c.what;
    // Every bad answer must also leave the client disconnected.
    EXPECT_TRUE(waitDisconnected(client)) << c.what;
  }
}

TEST(HelperClient, AbortAnswersPendingRequestsAndSendsTheKillMessage) {
  // The helper counts kill messages and other requests separately until the connection ends. The
  // counts are read only after the block has destroyed both helper and client.
  std::atomic<int> kills{0}, requests{0};
  {
    FakeHelper helper([&](int fd) {
      TaskSerialised m;
      while (readRequest(fd, m)) (m.isKill() ? kills : requests)++;
    });
    OrraProcessClient client(helper.port);
    client.connect();
    auto t1 = requestTask(31), t2 = requestTask(32);
    ProcessTaskQueue q;
    client.sendTask({t1.get(), &q});
    client.sendTask({t2.get(), &q});
    // Aborting answers both pending tasks at once, in ascending task id, and sends a kill message.
    client.abortAll();
    for (auto* t : {t1.get(), t2.get()}) {
      EXPECT_EQ(t->status, TASK_ABORTED);
      EXPECT_EQ(t->getError(), "User Abort");
    }
    ProcessTask a, b, c;
    EXPECT_TRUE(q.pop(a));
    EXPECT_TRUE(q.pop(b));
    EXPECT_FALSE(q.pop(c));
    EXPECT_EQ(a.task, t1.get());  // ascending task id
    client.abortAll();            // nothing pending: only the kill message
  }
  EXPECT_EQ(requests, 2);
  // One kill per abortAll call, including the call made with nothing pending.
  EXPECT_EQ(kills, 2);
}

TEST(HelperClient, ConnectingWhereNothingListensRaises) {
  int port = 0;
  // refusingPort holds a descriptor on a port where nothing accepts. It is closed only at the end,
  // so the port refuses connections for the whole test.
  int held = refusingPort(&port);
  ASSERT_GE(held, 0);
  OrraProcessClient client(port);
  try {
    client.connect();
    ADD_FAILURE();
  } catch (const OrraException& e) {
    EXPECT_EQ(e.message(), "Connection refused");
  }
  EXPECT_FALSE(client.isConnected());
  close(held);
}

TEST(HelperClient, AHelperSilentForTheLimitFailsItsRequestsButKeepAlivesHoldThem) {
  // Sets the silence limit to 1000 for both blocks below. The first block expects the wait to fall
  // between 1 s and 5 s.
  SilenceLimit limit(1000);
  {
    // Takes the request and says nothing: the request fails after the limit, not before.
    std::atomic<bool> release{false};
    FakeHelper silent([&](int fd) {
      TaskSerialised m;
      readRequest(fd, m);
      while (!release) std::this_thread::sleep_for(5ms);
    });
    OrraProcessClient client(silent.port);
    client.connect();
    auto task = requestTask(1);
    ProcessTaskQueue q;
    auto start = std::chrono::steady_clock::now();
    client.sendTask({task.get(), &q});
    ProcessTask answered = waitAnswer(q);
    auto waited = std::chrono::steady_clock::now() - start;
    // Lets the helper's loop end once the wait has been measured.
    release = true;
    ASSERT_EQ(answered.task, task.get());
    EXPECT_EQ(task->status, TASK_FAILED);
    EXPECT_EQ(task->getError(), "No answer from Server");
    EXPECT_GE(waited, 1000ms);
    EXPECT_LT(waited, 5s);
    // The client records the timeout as its own state, apart from the task's failure.
    EXPECT_TRUE(client.hasTimedOut());
    EXPECT_TRUE(waitDisconnected(client));
  }
  {
    // Slow work with a keep-alive (a reply for task id 0) every 200 ms outlasts the limit.
    FakeHelper slow([](int fd) {
      TaskSerialised m;
      ASSERT_TRUE(readRequest(fd, m));
      // A reply for task id 0 belongs to no request; it only tells the client the helper is alive.
      OrraTask alive(true, 2, nullptr, nullptr);
      alive.id = 0;
      alive.type = TASK_FILMSTRIP;
      alive.status = TASK_RUNNING;
      auto keepAlive = replyBytes(alive);
      // Ten keep-alives 200 ms apart keep the request open for 2 s, twice the limit, while no gap
      // comes near 1000 ms.
      for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(writeAll(fd, keepAlive.data(), keepAlive.size()));
      }
      auto reply = replyBytes(*finishedReply(m.toTask()->id));
      writeAll(fd, reply.data(), reply.size());
      std::this_thread::sleep_for(100ms);
    });
    OrraProcessClient client(slow.port);
    client.connect();
    auto task = requestTask(2);
    ProcessTaskQueue q;
    client.sendTask({task.get(), &q});
    ProcessTask answered = waitAnswer(q);
    ASSERT_EQ(answered.task, task.get());
    EXPECT_EQ(task->status, TASK_FINISHED) << task->getError();
    // With the keep-alives arriving, the client records no timeout.
    EXPECT_FALSE(client.hasTimedOut());
  }
}

TEST(HelperClient, ClassCheckLogsMisuseOnce) {
  // Registers one object twice. The second add must log one "Add::" line, and a check after remove
  // must fail and log "Check:: Object not found".
  ClassCheck check;
  VDStringLogger log(5000);
  check.setLogger(&log);
  int object = 0;
  check.add(&object);
  EXPECT_STREQ(log.getString(), "");
  check.add(&object);
  std::string text = log.getString();
  EXPECT_NE(text.find("** Add:: Object already added 0x"), std::string::npos);
  // Searches for a second "Add::" after the first, to prove the repeated add is logged only once.
  EXPECT_EQ(text.find("Add::", text.find("Add::") + 1), std::string::npos);
  EXPECT_TRUE(check.check(&object));
  check.remove(&object);
  EXPECT_FALSE(check.check(&object));
  EXPECT_NE(std::string(log.getString()).find("** Check:: Object not found 0x"), std::string::npos);
}

}  // namespace
