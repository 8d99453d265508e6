// Tests: H.264 import packets and key flags against ffprobe, the "avcC" box, the bounded import queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "support/containers/QTOracle.h"
#include "videotools/containers/QTIProcessorH264.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"

namespace {

// An Annex B elementary stream with no container parameter sets.
class AnnexBContainer : public VDContainerBasic {};

// Each "key_frame" digit in the JSON is collected in document order, one per frame, so index i of
// the result pairs with packet i + 1 of an import (packet 0 is the header).
std::vector<int> ffprobeKeyFlags(const std::string& relative) {
  std::string json = qtoracle::text(relative);
  std::vector<int> keys;
  std::regex key(R"("key_frame": (\d))");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator(); ++it)
    keys.push_back(std::stoi((*it)[1]));
  return keys;
}

// The packets are owned here, so the queue's raw pointers are deleted when the result goes away.
struct Imported {
  std::vector<std::unique_ptr<QTIPacket>> packets;
};

// Runs the processor to the end on this thread, then drains the queue.
Imported importAll(const std::string& clip, AnnexBContainer& container) {
  VDFileStream input(testmedia::path(clip).c_str(), false);
  input.open();
  QTIPacketQueue queue;
  Imported out;
  // The queue is bounded (the threaded test expects at most five waiting), so packets must be
  // drained while the processor runs; pop returns null once the queue is closed and empty, which
  // ends this loop.
  std::thread consumer([&] {
    while (QTIPacket* p = queue.pop()) out.packets.emplace_back(p);
  });
  // A VDException is reported as a test failure rather than rethrown, so the close and join below
  // still run; without the close the consumer would wait in pop for ever.
  try {
    QTIProcessorH264 processor(&container, 0, &queue, nullptr);
    processor.init(&input);
    // runPiece returns true while input remains; all work happens in the call itself.
    while (processor.runPiece()) {
    }
  } catch (const VDException& e) {
    ADD_FAILURE() << e.getText();
  }
  // Close must come before join: it is what makes the consumer's pop return null.
  queue.close();
  consumer.join();
  return out;
}

}  // namespace

// The first packet must be the "avcC" header (type 2); each later one is an access unit (type 1),
// and their key flags must match ffprobe's frame by frame, count included.
TEST(QTImport, AccessUnitsAndKeyFlagsFollowFfprobe) {
  for (const char* stem : {"h264/cavlc_ip_320x240", "h264/b_pyramid_cavlc_320x240", "h264/fake_interlaced_1920x1080",
                           "fields/paff_cavlc_ip"}) {
    SCOPED_TRACE(stem);
    AnnexBContainer container;
    Imported result = importAll(std::string(stem) + ".264", container);
    ASSERT_FALSE(result.packets.empty());
    QTIPacket* header = result.packets[0].get();
    EXPECT_EQ(header->type, 2);
    EXPECT_STREQ(header->fourcc, "avcC");
    std::vector<int> keys;
    for (size_t i = 1; i < result.packets.size(); i++) {
      EXPECT_EQ(result.packets[i]->type, 1);
      keys.push_back(result.packets[i]->keyFrame ? 1 : 0);
    }
    EXPECT_EQ(keys, ffprobeKeyFlags(std::string(stem) + ".ffprobe.json"));
  }
}

// The header is compared byte for byte with the clip's first SPS: version 1, then profile,
// compatibility and level copied from the SPS bytes after its NAL header (file[5..7]), then 0xFF
// and 0xE1, a 16-bit SPS length, the SPS itself and a PPS count of 1.
TEST(QTImport, AvcCCarriesTheStreamsOwnProfileAndParameterSets) {
  AnnexBContainer container;
  Imported result = importAll("h264/cavlc_ip_320x240.264", container);
  auto file = testmedia::readFile(testmedia::path("h264/cavlc_ip_320x240.264"));
  // The clip opens with a 4-byte start code and its SPS.
  ASSERT_EQ(file[4] & 31, 7);
  QTIPacket* header = result.packets.at(0).get();
  ASSERT_GE(header->size, 11);
  EXPECT_EQ(header->data[0], 1);
  EXPECT_EQ(header->data[1], file[5]);
  EXPECT_EQ(header->data[2], file[6]);
  EXPECT_EQ(header->data[3], file[7]);
  EXPECT_EQ(header->data[4], 0xFF);
  EXPECT_EQ(header->data[5], 0xE1);
  // For example, bytes 0x00 0x0A give an SPS of 10 bytes, compared from file[4], its NAL header
  // byte.
  int spsLength = (header->data[6] << 8) | header->data[7];
  EXPECT_TRUE(std::equal(header->data + 8, header->data + 8 + spsLength, file.begin() + 4));
  EXPECT_EQ(header->data[8 + spsLength], 1);
  // Each access unit is 4-byte lengths and whole NAL units.
  QTIPacket* first = result.packets.at(1).get();
  int at = 0, units = 0;
  // Walking the 4-byte big-endian lengths must land exactly on the packet's end; a unit cut short
  // or overrunning would leave at away from size.
  while (at + 4 <= first->size) {
    int length = (first->data[at] << 24) | (first->data[at + 1] << 16) | (first->data[at + 2] << 8) | first->data[at + 3];
    at += 4 + length;
    units++;
  }
  EXPECT_EQ(at, first->size);
  EXPECT_GE(units, 1);
}

// The producer runs on its own thread and must block while five packets wait; the consumer pops
// slowly, so the queue's high-water mark shows whether the bound held.
TEST(QTImportQueueThreaded, SlowConsumerNeverSeesMoreThanFiveAndCloseReleasesTheProducer) {
  AnnexBContainer container;
  VDFileStream input(testmedia::path("h264/b_pyramid_cavlc_320x240.264").c_str(), false);
  input.open();
  QTIPacketQueue queue;
  std::atomic<bool> producerDone{false};
  std::thread producer([&] {
    QTIProcessorH264 processor(&container, 0, &queue, nullptr);
    processor.init(&input);
    processor.runTotal();
    producerDone = true;
  });
  int popped = 0;
  // Each 20 ms pause gives the producer time to refill the queue to its limit before the next pop.
  for (; popped < 8; popped++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete queue.pop();
  }
  EXPECT_LE(queue.highWater(), 5);
  // The consumer gives up: closing lets the waiting producer finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // With no consumer left, the producer is expected to still be waiting on the full queue after 60
  // ms.
  EXPECT_FALSE(producerDone.load());
  queue.close();
  producer.join();
  EXPECT_TRUE(producerDone.load());
  EXPECT_LE(queue.highWater(), 5);

  // A closed, empty queue must answer pop with null at once; the 40 ms limit checks that pop does
  // not wait.
  QTIPacketQueue empty;
  empty.close();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(empty.pop(), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  empty.push(new QTIPacket(0, 1, nullptr));  // deleted, not queued
  EXPECT_EQ(empty.count(), 0);
}
