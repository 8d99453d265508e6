// Tests: the multistream's queues, contexts, and single- and multi-threaded runs with errors and aborts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <random>

#include "support/core/ScriptedContainer.h"
#include "support/core/StreamTestSupport.h"
#include "videotools/core/EmptyProcessor.h"
#include "videotools/core/VDException.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

using namespace streamtest;

namespace {

// Packets of random sizes (up to a transport packet's 184 bytes, some empty)
// for the given ids, interleaved at random, plus strays of id 999.
std::vector<ScriptPacket> randomScript(const std::vector<unsigned>& ids, int packets, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<ScriptPacket> out;
  for (int i = 0; i < packets; ++i) {
    unsigned id = rng() % 17 == 0 ? 999 : ids[rng() % ids.size()];
    size_t size = rng() % 10 == 0 ? 0 : 1 + rng() % 184;
    out.push_back({id, randomBytes(size, rng()), static_cast<unsigned>(i)});
  }
  return out;
}

// Reads its stream in random pieces, bytes and blocks.
class Collector : public VDStreamProcessor {
 public:
  explicit Collector(uint32_t seed, VDLogger* logger = nullptr) : VDStreamProcessor(logger), rng(seed) {}
  void begin() override {}
  bool runPiece() override {
    if (input->isEOS()) return false;
    if (rng() % 3 == 0) {
      bytes.push_back(input->readByte());
    } else {
      unsigned char buf[700];
      const int got = input->readBytes(1 + static_cast<int>(rng() % 700), buf);
      bytes.insert(bytes.end(), buf, buf + got);
    }
    return true;
  }
  std::mt19937 rng;
  std::vector<uint8_t> bytes;
};

struct RunResult {
  std::map<unsigned, std::vector<uint8_t>> bytes;
};

// Threaded: the threaded mode made to start its threads; Measured: the
// threaded mode left to decide.
enum class Mode { Single, Threaded, Measured, OneAtATime };

RunResult run(const std::vector<ScriptStream>& streams, const std::vector<ScriptPacket>& script, Mode mode,
              int yieldEvery = 0) {
  RunResult result;
  if (mode == Mode::OneAtATime) {
    for (const auto& s : streams) {
      ScriptedContainer c(streams, script);
      c.initialise();
      const int index = c.getStreamIndex(s.id);
      VDByteStream* in = c.getStream(index);
      std::vector<uint8_t>& out = result.bytes[s.id];
      while (!in->isEOS()) out.push_back(in->readByte());
    }
    return result;
  }
  ScriptedContainer c(streams, script);
  c.yieldEvery = yieldEvery;
  c.initialise();
  std::vector<std::unique_ptr<Collector>> collectors;
  for (int i = 0; i < c.getStreamCount(); ++i) {
    collectors.push_back(std::make_unique<Collector>(static_cast<uint32_t>(i + 1)));
    c.setProcessor(i, collectors.back().get());
  }
  if (mode == Mode::Threaded) c.setThreadUse(VDMultiStream::ThreadUse::Always);
  c.process(mode == Mode::Single);
  for (int i = 0; i < c.getStreamCount(); ++i) result.bytes[c.getStreamId(i)] = collectors[static_cast<size_t>(i)]->bytes;
  return result;
}

const std::vector<ScriptStream> kThree = {{1, 1, 0x1011}, {2, 2, 0x1100}, {2, 4, 0x1101}};

}  // namespace

TEST(MultiStream, StreamQueries) {
  ScriptedContainer c(kThree, {});
  EXPECT_EQ(c.getStreamCount(), 0);  // counts answer before the first pass
  EXPECT_EQ(thrownText([&] { c.getStream(0); }), "First Pass has not been run");
  EXPECT_EQ(thrownText([&] { c.getVideoStreamIndex(0); }), "First Pass has not been run");
  c.initialise();
  EXPECT_EQ(c.getVideoStreamCount(), 1);
  EXPECT_EQ(c.getAudioStreamCount(), 2);
  EXPECT_EQ(c.getVideoStreamIndex(0), 0);
  EXPECT_EQ(c.getAudioStreamIndex(1), 2);
  EXPECT_EQ(c.getVideoStreamIndex(1), -1);
  EXPECT_EQ(c.getVideoCodec(1), 7);
  EXPECT_EQ(c.getAudioCodec(1), 4);
  EXPECT_EQ(c.getStreamIndex(0x1100), 1);
  EXPECT_EQ(c.getStreamIndex(5), -1);
  EXPECT_EQ(thrownText([&] { c.getStream(3); }), "Bad stream index");

  std::vector<ScriptStream> eleven;
  for (unsigned i = 0; i < 11; ++i) eleven.push_back({2, 2, i});
  ScriptedContainer many(eleven, {});
  many.initialise();
  EXPECT_EQ(many.getStreamCount(), 10);
  EXPECT_EQ(many.addStream(1, 1, 99), -1);
}

// Stream 0 read to its end leaves stream 1's packets queued; they all arrive
// afterwards, in file order, although the container has ended.
TEST(MultiStream, QueuedPacketsOutliveTheContainer) {
  auto script = randomScript({0x1011, 0x1100}, 3000, 7);
  ScriptedContainer c({{1, 1, 0x1011}, {2, 2, 0x1100}}, script);
  c.initialise();
  VDByteStream* video = c.getStream(0);
  VDByteStream* audio = c.getStream(1);
  std::vector<uint8_t> v, a;
  while (!video->isEOS()) v.push_back(video->readByte());
  EXPECT_TRUE(c.isEOS());
  while (!audio->isEOS()) a.push_back(audio->readByte());
  EXPECT_EQ(v, c.bytesOf(0x1011));
  EXPECT_EQ(a, c.bytesOf(0x1100));
  EXPECT_FALSE(a.empty());
}

TEST(MultiStream, ContextsTravelWithTheBytes) {
  auto script = randomScript({0x1011, 0x1100}, 2000, 8);
  ScriptedContainer c({{1, 1, 0x1011}, {2, 2, 0x1100}}, script);
  c.initialise();
  VDByteStream* video = c.getStream(0);
  c.getStream(1);
  const auto tags = c.tagsOf(0x1011);
  std::vector<unsigned> seen;
  size_t pos = 0;
  while (!video->isEOS()) {
    video->readByte();
    // The context of the byte just read.
    ASSERT_TRUE(video->getCurrentContext() == tagged(tags[pos])) << "byte " << pos;
    ++pos;
  }
  EXPECT_EQ(pos, tags.size());
}

TEST(MultiStream, SingleThreadedMatchesOneStreamAtATime) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    auto script = randomScript({0x1011, 0x1100, 0x1101}, 3000, seed);
    RunResult alone = run(kThree, script, Mode::OneAtATime);
    RunResult single = run(kThree, script, Mode::Single);
    ScriptedContainer reference(kThree, script);
    for (const auto& s : kThree) {
      EXPECT_EQ(alone.bytes[s.id], reference.bytesOf(s.id));
      EXPECT_EQ(single.bytes[s.id], reference.bytesOf(s.id)) << "seed " << seed << " stream " << s.id;
    }
  }
}

TEST(MultiStream, SingleThreadedOrderAndFailure) {
  // Equal buffered counts: the lower index runs first.
  struct Recorder : VDStreamProcessor {
    Recorder(std::vector<int>* order, int id) : order(order), id(id) {}
    void begin() override {}
    bool runPiece() override {
      order->push_back(id);
      return false;
    }
    std::vector<int>* order;
    int id;
  };
  std::vector<int> order;
  Recorder r0(&order, 0), r1(&order, 1);
  ScriptedContainer c({{1, 1, 1}, {2, 2, 2}}, {});
  c.initialise();
  c.setProcessor(1, &r1);
  c.setProcessor(0, &r0);
  c.process(true);
  EXPECT_EQ(order, std::vector<int>({0, 1}));

  // A failing processor's error passes through at once.
  struct Failing : VDStreamProcessor {
    void begin() override {}
    bool runPiece() override { throw VDException("piece failed"); }
  } failing;
  ScriptedContainer d({{1, 1, 1}}, {});
  d.initialise();
  d.setProcessor(0, &failing);
  EXPECT_EQ(thrownText([&] { d.process(true); }), "piece failed");
}

// A dense stream beside a sparse one: reading the sparse stream pulls many of
// the dense stream's packets; they must not pile up.
TEST(MultiStream, SingleThreadedQueuesStayShort) {
  std::mt19937 rng(5);
  std::vector<ScriptPacket> script;
  for (int i = 0; i < 30000; ++i) script.push_back({rng() % 40 == 0 ? 2u : 1u, randomBytes(184, i), 0});
  ScriptedContainer c({{1, 1, 1}, {2, 2, 2}}, script);
  c.initialise();
  EmptyProcessor video, audio;
  c.setProcessor(0, &video);
  c.setProcessor(1, &audio);
  c.process(true);
  EXPECT_EQ(c.reads.load(), 30001);
  EXPECT_LT(c.maxQueued, 1000u);  // about one sparse piece's worth; it grew with the clip before
}

TEST(MultiStream, AbortStopsSingleThreadedRun) {
  VDStdoutLogger logger;
  auto script = randomScript({1, 2}, 4000, 3);
  struct AbortAfter : VDStreamProcessor {
    AbortAfter(VDLogger* l) : VDStreamProcessor(l) {}
    void begin() override {}
    bool runPiece() override {
      if (++n == 10) getLogger()->setUserAbort(true);
      return true;
    }
    int n = 0;
  };
  ScriptedContainer e({{1, 1, 1}}, script, &logger);
  e.initialise();
  AbortAfter stopper(&logger);
  e.setProcessor(0, &stopper);
  e.process(true);
  EXPECT_EQ(stopper.n, 10);
}

TEST(MultiStreamThreaded, ThreadedMatchesSingleThreaded) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    auto script = randomScript({0x1011, 0x1100, 0x1101}, 3000, seed);
    RunResult single = run(kThree, script, Mode::Single);
    RunResult threaded = run(kThree, script, Mode::Threaded, static_cast<int>(seed % 4));
    RunResult measured = run(kThree, script, Mode::Measured);
    ScriptedContainer reference(kThree, script);
    for (const auto& s : kThree) {
      EXPECT_EQ(threaded.bytes[s.id], reference.bytesOf(s.id)) << "seed " << seed << " stream " << s.id;
      EXPECT_EQ(threaded.bytes[s.id], single.bytes[s.id]);
      EXPECT_EQ(measured.bytes[s.id], single.bytes[s.id]);
    }
  }
}

// A sparse stream beside a dense one: its reader reads whole batches without
// a packet of its own, and hands the dense stream thousands of packets. Each
// stream still gets its bytes in order, each byte with its packet's context.
TEST(MultiStreamThreaded, SparseStreamKeepsOrderAndContexts) {
  struct TagReader : VDStreamProcessor {
    explicit TagReader(std::vector<unsigned> tags) : tags(std::move(tags)) {}
    void begin() override {}
    bool runPiece() override {
      if (input->isEOS()) return false;
      // Pieces of varying length; the context is that of the last byte read.
      unsigned char piece[200];
      const int got = input->readBytes(1 + static_cast<int>(bytes.size() * 7 % 200), piece);
      if (got <= 0) return false;
      bytes.insert(bytes.end(), piece, piece + got);
      const VDContainerContext context = input->getCurrentContext();
      const auto* tag = dynamic_cast<const TagContext*>(context.getData());
      if (tag == nullptr || tag->tag != tags.at(bytes.size() - 1)) ++wrongContexts;
      return true;
    }
    std::vector<unsigned> tags;
    std::vector<uint8_t> bytes;
    int wrongContexts = 0;
  };
  std::mt19937 rng(21);
  std::vector<ScriptPacket> script;
  for (int i = 0; i < 12000; ++i) {
    const unsigned id = rng() % 700 == 0 ? 2u : 1u;
    script.push_back({id, randomBytes(1 + rng() % 184, i), static_cast<unsigned>(i)});
  }
  for (int round = 0; round < 3; ++round) {
    ScriptedContainer c({{1, 1, 1}, {2, 2, 2}}, script);
    c.yieldEvery = round * 8;
    c.initialise();
    TagReader dense(c.tagsOf(1)), sparse(c.tagsOf(2));
    c.setProcessor(0, &dense);
    c.setProcessor(1, &sparse);
    c.setThreadUse(VDMultiStream::ThreadUse::Always);
    c.process(false);
    EXPECT_EQ(dense.bytes, c.bytesOf(1)) << "round " << round;
    EXPECT_EQ(sparse.bytes, c.bytesOf(2)) << "round " << round;
    EXPECT_EQ(dense.wrongContexts, 0);
    EXPECT_EQ(sparse.wrongContexts, 0);
  }
}

// The container's last packet belongs to the stream that did not read it;
// the other thread reads it and ends the container while the owner waits for
// the lock. Repeated so the interleavings vary.
TEST(MultiStreamThreaded, FinalPacketIsNeverLost) {
  for (int round = 0; round < 150; ++round) {
    std::vector<ScriptPacket> script;
    for (int i = 0; i < 6; ++i) script.push_back({static_cast<unsigned>(1 + (i + round) % 2), randomBytes(50, i), 0});
    RunResult threaded = run({{1, 1, 1}, {2, 2, 2}}, script, Mode::Threaded, round % 3);
    ASSERT_EQ(threaded.bytes[1].size(), 150u) << "round " << round;
    ASSERT_EQ(threaded.bytes[2].size(), 150u) << "round " << round;
  }
}

// Both failing streams' processors run to their end, on threads or kept on
// the calling thread alike; the last stream's text wins.
TEST(MultiStreamThreaded, ErrorsOfAllThreadsGathered) {
  struct FailAfter : VDStreamProcessor {
    FailAfter(int pieces, const char* text) : pieces(pieces), text(text) {}
    void begin() override {}
    bool runPiece() override {
      unsigned char b[100];
      input->readBytes(100, b);
      if (--pieces == 0) throw VDException(text);
      return true;
    }
    int pieces;
    const char* text;
  };
  auto script = randomScript({1, 2, 3}, 3000, 11);
  for (auto use : {VDMultiStream::ThreadUse::Always, VDMultiStream::ThreadUse::WhenTheyPay}) {
    ScriptedContainer c({{1, 1, 1}, {2, 2, 2}, {2, 2, 3}}, script);
    c.initialise();
    FailAfter f0(3, "stream 0 failed"), f2(40, "stream 2 failed");
    Collector middle(5);
    c.setProcessor(0, &f0);
    c.setProcessor(1, &middle);
    c.setProcessor(2, &f2);
    c.setThreadUse(use);
    EXPECT_EQ(thrownText([&] { c.process(false); }), "stream 2 failed");
    EXPECT_EQ(f0.pieces, 0);
    EXPECT_EQ(f2.pieces, 0);
    EXPECT_EQ(middle.bytes, c.bytesOf(2));  // the healthy stream ran to its end
  }
}

TEST(MultiStreamThreaded, AbortStopsEveryThread) {
  VDStdoutLogger logger;
  std::vector<ScriptPacket> script;
  for (int i = 0; i < 20000; ++i) script.push_back({static_cast<unsigned>(1 + i % 2), randomBytes(100, i), 0});
  ScriptedContainer c({{1, 1, 1}, {2, 2, 2}}, script);
  c.initialise();
  struct SlowReader : VDStreamProcessor {
    using VDStreamProcessor::VDStreamProcessor;
    void begin() override {}
    bool runPiece() override {
      if (input->isEOS()) return false;
      input->readByte();
      if (++n == 500) getLogger()->setUserAbort(true);
      return true;
    }
    std::atomic<int> n{0};
  };
  SlowReader a(&logger), b(&logger);
  c.setProcessor(0, &a);
  c.setProcessor(1, &b);
  c.setThreadUse(VDMultiStream::ThreadUse::Always);
  c.process(false);
  EXPECT_LT(c.reads.load(), 20000);  // stopped well before the container's end
}

TEST(MultiStreamThreaded, ThreadThatCannotStartIsAnError) {
  auto script = randomScript({1}, 100, 12);
  ScriptedContainer c({{1, 1, 1}}, script);
  c.initialise();
  EmptyProcessor p;
  c.setProcessor(0, &p);
  c.setThreadUse(VDMultiStream::ThreadUse::Always);
  const Thread::CreateFunction saved = Thread::createFunction;
  Thread::createFunction = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return 11; };
  const std::string text = thrownText([&] { c.process(false); });
  Thread::createFunction = saved;
  EXPECT_EQ(text, "Thread creation failed: 11");
}

// Threads where two streams have work of their own that outweighs reading
// the container; none for one processor, whatever its work. The choice is a
// measurement of wall time, which a loaded machine stretches wherever it
// stalls the run, in the reading as in the work: the test holds the choice
// to the figures the run measured, and the figures to what load cannot
// change, the consumers' work in every piece that was timed.
TEST(MultiStreamThreaded, ThreadsStartWhereTheyPay) {
  static constexpr int64_t kWorkNanos = 300000;
  struct Busy : Collector {
    using Collector::Collector;
    bool runPiece() override {
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kWorkNanos);
      while (std::chrono::steady_clock::now() < until) {
      }
      return Collector::runPiece();
    }
  };
  auto script = randomScript({1, 2}, 3000, 13);
  for (int processors : {2, 1}) {
    ScriptedContainer c({{1, 1, 1}, {2, 2, 2}}, script);
    c.initialise();
    Busy a(1), b(2);
    c.setProcessor(0, &a);
    if (processors == 2) c.setProcessor(1, &b);
    c.process(false);
    EXPECT_EQ(a.bytes, c.bytesOf(1));
    const VDMultiStream::Probe& probe = c.lastProbe();
    if (processors == 1) {
      EXPECT_FALSE(c.startedThreads());
      EXPECT_EQ(probe.timedPieces[0], 0);  // nothing to overlap: not even measured
      continue;
    }
    EXPECT_EQ(b.bytes, c.bytesOf(2));
    for (int i = 0; i < 2; ++i) {
      EXPECT_GE(probe.ownNanos[i], probe.timedPieces[i] * kWorkNanos) << "stream " << i;
    }
    const int64_t second = std::min(probe.ownNanos[0], probe.ownNanos[1]);
    EXPECT_EQ(c.startedThreads(), static_cast<double>(second) >= VDMultiStream::kOwnWorkShare *
                                                                      static_cast<double>(probe.demuxNanos))
        << "own work " << probe.ownNanos[0] << " ns and " << probe.ownNanos[1] << " ns, demultiplexing "
        << probe.demuxNanos << " ns";
    std::printf("[ figures  ] threads %s: own work %.1f ms in %d pieces and %.1f ms in %d, demultiplexing %.2f ms\n",
                c.startedThreads() ? "started" : "not started", static_cast<double>(probe.ownNanos[0]) / 1e6,
                probe.timedPieces[0], static_cast<double>(probe.ownNanos[1]) / 1e6, probe.timedPieces[1],
                static_cast<double>(probe.demuxNanos) / 1e6);
  }
}
