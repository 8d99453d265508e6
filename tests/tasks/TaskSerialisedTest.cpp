// Tests helper messages against the independent encoder's bytes, and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/TaskBodies.h"
#include "support/TestMedia.h"
#include "taskmanager/src/TaskSerialised.h"

namespace {

// Written by tests/tasks/wire/make-wire.py from the layout alone.
std::vector<uint8_t> golden(const std::string& name) {
  // testmedia::path resolves the file name; a missing file is reported and yields an empty vector.
  const std::string path = testmedia::path("../tasks/wire/" + name);
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << name;
  // Reads the whole file as raw bytes.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> bytesOf(TaskSerialised& m) {
  // The fixed header comes first, then the data block and the extra block, each only when its size
  // is not zero.
  std::vector<uint8_t> out(m.getHeader(), m.getHeader() + TaskSerialised::kHeaderSize);
  if (m.dataSize()) out.insert(out.end(), m.getDataBuffer(), m.getDataBuffer() + m.dataSize());
  if (m.extraSize()) out.insert(out.end(), m.getExtraBuffer(), m.getExtraBuffer() + m.extraSize());
  return out;
}

// Reads from memory; counts what was asked for, throws past the end.
struct MemoryReader {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  // Throws rather than returning short, so a cut message leaves read() as an exception; pos shows
  // how many bytes were consumed.
  void operator()(uint8_t* out, size_t n) {
    if (n > bytes.size() - pos) throw std::runtime_error("end of input");
    std::memcpy(out, bytes.data() + pos, n);
    pos += n;
  }
};

// Builds a task and sets its id, type and status directly, without a manager.
std::unique_ptr<OrraTask> newTask(int id, int type, int status) {
  auto task = std::make_unique<OrraTask>(true, 2, nullptr, nullptr);
  task->id = id;
  task->type = type;
  task->status = status;
  return task;
}

// request chooses between encoding the request form and the reply form.
std::vector<uint8_t> encode(OrraTask& task, bool request) {
  TaskSerialised m;
  m.fromTask(task, request);
  return bytesOf(m);
}

std::vector<uint8_t> videoInfoPattern() {
  std::vector<uint8_t> info(kVideoInfoBlockSize);
  // The bytes differ from their neighbours, so a shifted or misplaced byte changes the comparison.
  for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i * 7 + 3);
  return info;
}

// Puts one parameter of each wire kind into a task.
void exportParams(OrraTaskParams& p) {
  p.setInt("a", 1);
  p.setDouble("ratio", 1.0 / 3.0);
  p.setString("name", "x");
  uint8_t blob[10];
  for (int i = 0; i < 10; ++i) blob[i] = static_cast<uint8_t>(i);
  p.setStructure("blob", 10, blob);
}

std::vector<uint8_t> moviePattern() {
  std::vector<uint8_t> movie(40);
  // A 40-byte pattern, used unchanged in both the request and the reply.
  for (size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<uint8_t>(i * 13);
  return movie;
}

TEST(TaskSerialised, MessagesEqualTheIndependentEncoder) {
  auto vi = newTask(7, TASK_VIDEOINFO, TASK_RUNNING);
  vi->withParams([](OrraTaskParams& p) { p.setString("__filename", "/media/card/clip.mov"); });
  EXPECT_EQ(encode(*vi, true), golden("videoinfo_request.bin"));

  auto vi255 = newTask(8, TASK_VIDEOINFO, TASK_CREATED);
  // 1 + 250 + 4 = 255 characters, the longest name a message still accepts.
  std::string name255 = "/" + std::string(250, 'n') + ".mov";
  ASSERT_EQ(name255.size(), 255u);
  vi255->withParams([&](OrraTaskParams& p) { p.setString("__filename", name255.c_str()); });
  auto bytes255 = encode(*vi255, true);
  EXPECT_EQ(bytes255, golden("videoinfo_request_255.bin"));
  // A video-information request is the 20-byte header plus a 520-byte data block.
  ASSERT_EQ(bytes255.size(), 20u + 520u);
  // With the 255-byte name, data-block bytes 8 through 263 must all be zero.
  for (size_t i = 20 + 8; i < 20 + 264; ++i) ASSERT_EQ(bytes255[i], 0) << i;

  // This reply is given a logger of its own, so its log text goes out in the extra block.
  auto reply = std::make_unique<OrraTask>(true, 2, nullptr, std::make_shared<VDStringLogger>(5000));
  reply->id = 7;
  reply->type = TASK_VIDEOINFO;
  reply->status = TASK_FINISHED;
  auto info = videoInfoPattern();
  reply->withParams([&](OrraTaskParams& p) { p.setStructure("__videoinfo", kVideoInfoBlockSize, info.data()); });
  // The percent signs must be carried as plain text, not used as a format.
  reply->getLogger()->log("hello %s 100%");
  EXPECT_EQ(encode(*reply, false), golden("videoinfo_reply.bin"));

  auto failed = newTask(9, TASK_VIDEOINFO, TASK_FAILED);
  failed->setError("Unknown File Type");
  EXPECT_EQ(encode(*failed, false), golden("videoinfo_reply_failed.bin"));  // an empty log sends no extra block

  auto strip = newTask(11, TASK_FILMSTRIP, TASK_RUNNING);
  int marker = 0;
  strip->withParams([&](OrraTaskParams& p) {
    p.setString("__filename", "/media/card/clip.mov");
    p.setString("__imagename", "/lib/strip/clip.jpg");
    p.setInt("__width", 160);
    p.setInt("__height", 90);
    p.setInt("__interval", 1000);
    p.setInt("__count", 50);
    p.setInt("orraMediaId", -12);
    // A pointer must not travel in the message; reading it back gives null.
    p.setPointer("objc", &marker);
  });
  EXPECT_EQ(encode(*strip, true), golden("filmstrip_request.bin"));

  auto stripReply = newTask(11, TASK_FILMSTRIP, TASK_FINISHED);
  stripReply->withParams([](OrraTaskParams& p) { p.setInt("__imagecount", 37); });
  stripReply->getLogger()->log("wrote 37");
  EXPECT_EQ(encode(*stripReply, false), golden("filmstrip_reply.bin"));

  // Both export types are encoded from the same parameters and each is checked against its own
  // file.
  for (auto [type, id, status, file] : {std::tuple{TASK_EXPORTWM, 12, TASK_RUNNING, "exportwm_request.bin"},
                                        std::tuple{TASK_EXPORTWM2, 13, TASK_CREATED, "exportwm2_request.bin"}}) {
    auto t = newTask(id, type, status);
    t->withParams(exportParams);
    EXPECT_EQ(encode(*t, true), golden(file)) << file;
  }

  auto movie = moviePattern();
  auto exportRequest = newTask(14, TASK_MOVIEEXPORT, TASK_RUNNING);
  exportRequest->withParams([&](OrraTaskParams& p) { p.setStructure("__movieexport", 40, movie.data()); });
  EXPECT_EQ(encode(*exportRequest, true), golden("movieexport_request.bin"));
  auto exportReply = newTask(14, TASK_MOVIEEXPORT, TASK_FAILED);
  exportReply->withParams([&](OrraTaskParams& p) { p.setStructure("__movieexport", 40, movie.data()); });
  // A 300-byte error goes out as 255 bytes and a NUL.
  exportReply->setError(std::string(300, 'e'));  // cut to 255 bytes and a NUL
  EXPECT_EQ(encode(*exportReply, false), golden("movieexport_reply.bin"));

  TaskSerialised kill;
  kill.makeKill();
  EXPECT_EQ(bytesOf(kill), golden("kill.bin"));
  EXPECT_TRUE(kill.isKill());
}

// Each file written from the layout alone must read back into the task it describes.
TEST(TaskSerialised, ReadsTheIndependentEncodersMessagesBack) {
  {
    TaskSerialised m;
    MemoryReader r{golden("videoinfo_request.bin")};
    ASSERT_TRUE(m.read(std::ref(r), true));
    auto t = m.toTask();
    EXPECT_EQ(t->id, 7);
    EXPECT_EQ(t->type, TASK_VIDEOINFO);
    EXPECT_EQ(t->status, TASK_RUNNING);
    EXPECT_EQ(t->withParams([](const OrraTaskParams& p) { return p.getString("__filename"); }),
              "/media/card/clip.mov");
  }
  {
    TaskSerialised m;
    MemoryReader r{golden("videoinfo_reply.bin")};
    ASSERT_TRUE(m.read(std::ref(r), false));
    // 15 bytes, two more than the 13 characters that were logged.
    EXPECT_EQ(m.extraSize(), 15u);
    auto t = m.toTask();
    EXPECT_EQ(t->status, TASK_FINISHED);
    EXPECT_EQ(t->getError(), "");
    auto info = videoInfoPattern();
    t->withParams([&](const OrraTaskParams& p) {
      ASSERT_EQ(p.getStructureSize("__videoinfo"), kVideoInfoBlockSize);
      EXPECT_EQ(std::memcmp(p.getStructureData("__videoinfo"), info.data(), info.size()), 0);
    });
    EXPECT_STREQ(t->getLogger()->getString(), "hello %s 100%\n\n");  // the text as one line, as it stands
  }
  {
    TaskSerialised m;
    MemoryReader r{golden("videoinfo_reply_failed.bin")};
    ASSERT_TRUE(m.read(std::ref(r), false));
    EXPECT_EQ(m.extraSize(), 0u);
    auto t = m.toTask();
    EXPECT_EQ(t->status, TASK_FAILED);
    EXPECT_EQ(t->getError(), "Unknown File Type");
  }
  {
    TaskSerialised m;
    MemoryReader r{golden("filmstrip_request.bin")};
    ASSERT_TRUE(m.read(std::ref(r), true));
    auto t = m.toTask();
    t->withParams([](const OrraTaskParams& p) {
      EXPECT_EQ(p.getInt("__count"), 50);
      EXPECT_EQ(p.getInt("orraMediaId"), -12);
      EXPECT_EQ(p.getString("__imagename"), "/lib/strip/clip.jpg");
      EXPECT_EQ(p.getPointer("objc"), nullptr);
    });
  }
  {
    TaskSerialised m;
    MemoryReader r{golden("exportwm_request.bin")};
    ASSERT_TRUE(m.read(std::ref(r), true));
    auto t = m.toTask();
    t->withParams([](const OrraTaskParams& p) {
      EXPECT_EQ(p.getDouble("ratio"), 1.0 / 3.0);  // exact
      EXPECT_EQ(p.getStructureSize("blob"), 10);
      EXPECT_EQ(p.getString("name"), "x");
    });
  }
  {
    TaskSerialised m;
    MemoryReader r{golden("movieexport_reply.bin")};
    ASSERT_TRUE(m.read(std::ref(r), false));
    auto t = m.toTask();
    // The error cut to 255 bytes on writing is exactly what comes back.
    EXPECT_EQ(t->getError(), std::string(255, 'e'));
    EXPECT_EQ(t->withParams([](const OrraTaskParams& p) { return p.getStructureSize("__movieexport"); }), 40);
  }
  {
    TaskSerialised m;
    MemoryReader r{golden("kill.bin")};
    ASSERT_TRUE(m.read(std::ref(r), true));
    EXPECT_TRUE(m.isKill());
  }
}

// Each case overwrites one 4-byte header field of a valid message; the header must be refused and
// nothing past its 20 bytes read.
TEST(TaskSerialised, HeadersOutsideTheRulesAreRefusedBeforeAnyBlockIsRead) {
  struct Case {
    const char* what;
    const char* file;
    bool request;
    size_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {"wrong magic", "videoinfo_request.bin", true, 0, 0xAABBCCDE},
      {"data block above 1 MiB", "filmstrip_request.bin", true, 4, (1u << 20) + 1},
      {"data block of 4 GiB", "filmstrip_reply.bin", false, 4, 0xFFFFFFFF},
      {"extra block above 1 MiB", "filmstrip_reply.bin", false, 16, (1u << 20) + 1},
      {"data block shorter than the head", "filmstrip_request.bin", true, 4, 263},
      {"video-information request of the reply's size", "videoinfo_request.bin", true, 4, 2592},
      {"video-information reply of the request's size", "videoinfo_reply.bin", false, 4, 520},
      {"reply where a request is due", "videoinfo_request.bin", true, 12, 0},
      {"request where a reply is due", "videoinfo_reply.bin", false, 12, 1},
      {"request with an extra block", "filmstrip_request.bin", true, 16, 5},
      {"thumbnail request", "filmstrip_request.bin", true, 8, TASK_THUMBNAIL},
      {"request of type 7", "filmstrip_request.bin", true, 8, 7},
      {"kill sent to the client", "kill.bin", false, 0, TASK_MAGIC},
      {"kill with a data block", "kill.bin", true, 4, 264},
  };
  for (const Case& c : cases) {
    MemoryReader r{golden(c.file)};
    // Offsets 0, 4, 8, 12 and 16 hold the magic, the data-block size, the type, the request or
    // reply flag and the extra-block size.
    std::memcpy(r.bytes.data() + c.offset, &c.value, 4);
    TaskSerialised m;
    EXPECT_FALSE(m.read(std::ref(r), c.request)) << c.what;
    // pos equals the header size, so no block was read after the header was refused.
    EXPECT_EQ(r.pos, TaskSerialised::kHeaderSize) << c.what;
  }
}

TEST(TaskSerialised, CutBlocksAndRecordsStopCleanly) {
  // A message cut short: the reader's failure leaves read().
  auto whole = golden("filmstrip_request.bin");
  // Cuts at 0 and 19 end inside the header, 20 leaves no data block, and size minus 1 loses the
  // last data byte.
  for (size_t cut : {size_t{0}, size_t{19}, size_t{20}, whole.size() - 1}) {
    MemoryReader r{std::vector<uint8_t>(whole.begin(), whole.begin() + cut)};
    TaskSerialised m;
    EXPECT_THROW(m.read(std::ref(r), true), std::runtime_error) << cut;
  }
  // A record block that ends inside a record yields the records before it.
  auto strip = newTask(3, TASK_FILMSTRIP, TASK_RUNNING);
  strip->withParams([](OrraTaskParams& p) {
    p.setInt("a", 1);
    p.setInt("b", 2);
    p.setString("c", "three");
  });
  TaskSerialised m;
  m.fromTask(*strip, true);
  std::vector<uint8_t> bytes = bytesOf(m);
  // The data size is lowered by 3 and the last 3 bytes are dropped, so the string record "c" ends
  // mid-record while the message itself stays consistent.
  uint32_t shorter = m.dataSize() - 3;
  bytes.resize(bytes.size() - 3);
  std::memcpy(bytes.data() + 4, &shorter, 4);
  TaskSerialised back;
  MemoryReader r{bytes};
  // The header still agrees with the shortened block, so reading succeeds and only the cut record
  // is lost.
  ASSERT_TRUE(back.read(std::ref(r), true));
  back.toTask()->withParams([](const OrraTaskParams& p) {
    EXPECT_EQ(p.getInt("a"), 1);
    EXPECT_EQ(p.getInt("b"), 2);
    EXPECT_FALSE(p.exists("c"));
  });
}

TEST(TaskSerialised, WhatNoMessageCarriesIsRefused) {
  struct Case {
    int type;
    std::string fileName;
    const char* text;
  };
  for (const Case& c : {Case{TASK_THUMBNAIL, "/a.mov", "Unknown Task Type"}, Case{0, "/a.mov", "Unknown Task Type"},
                        Case{7, "/a.mov", "Unknown Task Type"},
                        Case{TASK_VIDEOINFO, "/" + std::string(255, 'x'), "File name too long"}}) {
    auto t = newTask(1, c.type, TASK_RUNNING);
    t->withParams([&](OrraTaskParams& p) { p.setString("__filename", c.fileName.c_str()); });
    TaskSerialised m;
    try {
      // fromTask must throw for each case, so reaching the next line is a failure.
      m.fromTask(*t, true);
      ADD_FAILURE() << c.type;
    } catch (const OrraException& e) {
      EXPECT_EQ(e.message(), c.text);
    }
  }
}

}  // namespace
