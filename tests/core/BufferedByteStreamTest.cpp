// Tests: the ring-buffered reader's refills, end, backing up and contexts against a recording source.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "support/core/StreamTestSupport.h"
#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDException.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

using streamtest::randomBytes;
using streamtest::tagged;

namespace {

// A source over a byte vector that records every request. Like a
// demultiplexer it hands out at most one "packet" per call, each packet
// carrying its own context; packetSize 0 means no packets and no contexts.
class ScriptedSource : public VDBufferedByteStream {
 public:
  ScriptedSource(int ring, std::vector<uint8_t> bytes, int packetSize = 0, int maxPerCall = 0)
      : VDBufferedByteStream(ring), data(std::move(bytes)), packetSize(packetSize), maxPerCall(maxPerCall) {}

  int iReadBytes(int n, unsigned char* dst, VDContainerContext& context) override {
    requests.push_back(n);
    context.clear();
    size_t left = data.size() - pos;
    size_t give = std::min<size_t>(static_cast<size_t>(n), left);
    if (maxPerCall > 0) give = std::min<size_t>(give, static_cast<size_t>(maxPerCall));
    if (packetSize > 0 && give > 0) {
      const size_t packet = pos / static_cast<size_t>(packetSize);
      give = std::min(give, (packet + 1) * static_cast<size_t>(packetSize) - pos);
      context = streamtest::TagContext(static_cast<unsigned>(packet) / sameTagRun);
    }
    std::copy_n(data.begin() + static_cast<long>(pos), give, dst);
    pos += give;
    return static_cast<int>(give);
  }
  void iOpen() override {
    pos = 0;
    refill();
  }
  void iClose() override {}
  bool iIsEOS() override { return pos >= data.size(); }
  unsigned long long getStreamLength() override { return data.size(); }

  std::vector<uint8_t> data;
  size_t pos = 0;
  int packetSize;
  int maxPerCall;
  unsigned sameTagRun = 1;  // consecutive packets sharing one context
  std::vector<int> requests;
};

}  // namespace

TEST(BufferedByteStream, ShortSourceEndsCleanly) {
  ScriptedSource s(4096, randomBytes(10, 1));
  s.open();
  std::vector<unsigned char> out(100);
  EXPECT_EQ(s.readBytes(100, out.data()), 10);
  EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), out.begin()));
  EXPECT_TRUE(s.isEOS());
  EXPECT_EQ(thrownText([&] { s.readByte(); }), "Stream Empty");
}

TEST(BufferedByteStream, LastByteEndsStreamAtOnce) {
  ScriptedSource s(1000, randomBytes(1500, 2));
  s.open();
  for (int i = 0; i < 1499; ++i) {
    EXPECT_EQ(s.readByte(), s.data[static_cast<size_t>(i)]);
    ASSERT_FALSE(s.isEOS()) << i;
  }
  const size_t callsBefore = s.requests.size();
  EXPECT_EQ(s.readByte(), s.data.back());
  EXPECT_TRUE(s.isEOS());
  EXPECT_EQ(s.requests.size(), callsBefore + 1);  // the refill after the last byte, no more
}

TEST(BufferedByteStream, BackupReplaysTheSameBytes) {
  ScriptedSource s(4096, randomBytes(10000, 3));
  s.open();
  EXPECT_EQ(s.backupSize(), 2048);
  std::vector<unsigned char> a(100), b(100);
  s.readBytes(100, a.data());
  s.backup(100);
  EXPECT_EQ(s.getStreamPos(), 0u);
  s.readBytes(100, b.data());
  EXPECT_EQ(a, b);
  // Nothing was ever buffered before position 0, so that cannot be stepped back over.
  EXPECT_EQ(thrownText([&] { s.backup(101); }), "Buffer depleted can't backup");
  EXPECT_EQ(s.getStreamPos(), 100u);
}

// Refill requests: half a ring, never fewer than 500 bytes, split at the ring's
// end, and the bytes spilled by a short first piece are not overwritten by the
// second (a source giving 1,000 bytes per call walks the write position across
// the ring's end).
TEST(BufferedByteStream, RefillRequestsAndRingSplit) {
  ScriptedSource s(4096, randomBytes(60000, 4), 0, 1000);
  s.open();
  EXPECT_EQ(s.requests, std::vector<int>({2048}));
  std::vector<unsigned char> out(s.data.size());
  int got = 0;
  while (!s.isEOS()) got += s.readBytes(1000, out.data() + got);
  EXPECT_EQ(got, 60000);
  EXPECT_EQ(out, s.data);
  // From the open: 2048@0 gives 1000; then 2048@1000, 2048@2000, 1096@3000
  // (to the ring's end), then 500 into the block (96 at the end, 404 at the
  // start) followed by the second piece 1548@404.
  ASSERT_GE(s.requests.size(), 6u);
  EXPECT_EQ(std::vector<int>(s.requests.begin(), s.requests.begin() + 6),
            std::vector<int>({2048, 2048, 2048, 1096, 500, 1548}));
  for (int r : s.requests) {
    EXPECT_GE(r, 500);
    EXPECT_LE(r, 2048);
  }
}

TEST(BufferedByteStream, ContextRangesFollowPackets) {
  // Packets of 184 bytes, two by two sharing a context, so that successive
  // refills of one context merge into one range.
  ScriptedSource s(4096, randomBytes(184 * 40, 5), 184);
  s.sameTagRun = 2;
  s.open();
  EXPECT_TRUE(s.getCurrentContext() == tagged(0));
  for (int p = 1; p <= 184 * 40; ++p) {
    s.readByte();
    // The context of the byte just read stays current until the next one is read.
    const unsigned tag = static_cast<unsigned>((p - 1) / 184) / 2;
    ASSERT_TRUE(s.getCurrentContext() == tagged(tag)) << "position " << p;
  }
  // A source without contexts yields the empty one.
  ScriptedSource plain(1000, randomBytes(3000, 6));
  plain.open();
  plain.readByte();
  EXPECT_EQ(plain.getCurrentContext().getType(), 0);
}

// A source that comes back short without reporting its end leaves the stream
// open; only a short refill with the end reported finishes it.
TEST(BufferedByteStream, ShortDeliveryIsNotTheEnd) {
  ScriptedSource s(4096, randomBytes(5000, 7), 0, 600);
  s.open();
  EXPECT_EQ(s.getCount(), 600);
  EXPECT_FALSE(s.isEOS());
  std::vector<unsigned char> out(5000);
  EXPECT_EQ(s.readBytes(5000, out.data()), 5000);
  EXPECT_EQ(out, s.data);
  EXPECT_TRUE(s.isEOS());
}

// Random reads, peeks and backups compared with the source bytes.
TEST(BufferedByteStream, RandomScriptMatchesSource) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const int ring = seed % 2 ? 4096 : 1000;
    ScriptedSource s(ring, randomBytes(50000 + seed * 77, seed), seed % 3 ? 0 : 184, seed % 4 ? 0 : 700);
    s.open();
    size_t pos = 0;
    size_t readSinceOpen = 0;
    size_t maxPos = 0;
    std::vector<unsigned char> buf(20000);
    while (!s.isEOS()) {
      const int op = static_cast<int>(rng() % 4);
      if (op == 0) {
        ASSERT_EQ(s.readByte(), s.data[pos]) << "seed " << seed << " pos " << pos;
        ++pos;
        ++readSinceOpen;
      } else if (op == 1) {
        const int n = static_cast<int>(rng() % 9000);
        const int got = s.readBytes(n, buf.data());
        ASSERT_EQ(got, static_cast<int>(std::min<size_t>(static_cast<size_t>(n), s.data.size() - pos)));
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, s.data.begin() + static_cast<long>(pos)));
        pos += static_cast<size_t>(got);
        readSinceOpen += static_cast<size_t>(got);
      } else {
        // backupSize() is promised relative to the furthest byte read.
        const int limit = static_cast<int>(
            std::min<size_t>(static_cast<size_t>(s.backupSize()) - (maxPos - pos), readSinceOpen));
        const int n = limit > 0 ? static_cast<int>(rng() % static_cast<unsigned>(limit + 1)) : 0;
        s.backup(n);
        pos -= static_cast<size_t>(n);
        readSinceOpen -= static_cast<size_t>(n);
        if (op == 3 && pos < s.data.size()) {  // peek
          ASSERT_EQ(s.readByte(), s.data[pos]);
          s.backup(1);
        }
      }
      ASSERT_EQ(s.getStreamPos(), pos);
      maxPos = std::max(maxPos, pos);
    }
    EXPECT_EQ(pos, s.data.size());
  }
}

// Taking bytes in place must leave the stream as reading them would: same
// position, same refills at the same moments, same contexts; the ring's end
// and too few buffered bytes refuse a look in place.
TEST(BufferedByteStream, PeekedBytesTakenAsReadBytesWould) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const std::vector<uint8_t> bytes = randomBytes(40000, seed);
    ScriptedSource read(1000, bytes, 184);
    ScriptedSource peeked(1000, bytes, 184);
    read.sameTagRun = peeked.sameTagRun = seed;
    read.open();
    peeked.open();
    std::mt19937 rng(seed);
    std::vector<unsigned char> buf(400);
    size_t pos = 0;
    int inPlace = 0, refusedAtRingEnd = 0;
    while (!read.isEOS()) {
      // Topped up as a demultiplexer tops up a stream running low, so that
      // the ring holds many packets and a look in place passes their contexts.
      if (rng() % 3 == 0 && read.getCount() < 2000) {
        read.refill();
        peeked.refill();
      }
      const int n = 1 + static_cast<int>(rng() % 300);
      const int got = read.readBytes(n, buf.data());
      if (const unsigned char* at = peeked.peekWhole(n)) {
        ASSERT_EQ(got, n);
        ASSERT_TRUE(std::equal(at, at + n, bytes.begin() + static_cast<long>(pos))) << "seed " << seed << " pos " << pos;
        peeked.skipPeeked(n);
        ++inPlace;
      } else {
        if (peeked.getCount() > n) ++refusedAtRingEnd;
        ASSERT_EQ(peeked.readBytes(n, buf.data()), got);
      }
      pos += static_cast<size_t>(got);
      ASSERT_EQ(peeked.getStreamPos(), read.getStreamPos());
      ASSERT_EQ(peeked.getCount(), read.getCount());
      ASSERT_EQ(peeked.requests, read.requests);
      // The context of the last byte taken.
      const unsigned tag = static_cast<unsigned>((pos == 0 ? 0 : (pos - 1) / 184) / seed);
      ASSERT_TRUE(peeked.getCurrentContext() == tagged(tag)) << "seed " << seed << " pos " << pos;
      ASSERT_TRUE(read.getCurrentContext() == tagged(tag)) << "seed " << seed << " pos " << pos;
      ASSERT_EQ(peeked.isEOS(), read.isEOS());
    }
    EXPECT_GT(inPlace, 50);
    EXPECT_GT(refusedAtRingEnd, 0);
  }
}
