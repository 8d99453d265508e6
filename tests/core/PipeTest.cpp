// Tests: the in-process pipe between a writer and a reader thread: waiting, full ring, closing first.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "support/core/StreamTestSupport.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDPipeFile.h"
#include "videotools/core/VDPipeIn.h"
#include "videotools/core/VDPipeOut.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

using streamtest::randomBytes;

namespace {

// Uses OpenSSL's one-shot EVP_Digest and returns the raw digest bytes as a string. These are
// compared for equality only, instead of comparing buffers of many megabytes.
std::string sha256(const unsigned char* data, size_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data, n, digest, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), len);
}

}  // namespace

TEST(Pipe, NamesAndStore) {
  // The name keeps what follows the last '/' or '\\'. A trailing slash leaves the name whole.
  EXPECT_STREQ(VDPipeFile("a/b/c.wav", false).getPipeOut()->getName(), "c.wav");
  EXPECT_STREQ(VDPipeFile("dir/", false).getPipeOut()->getName(), "dir/");
  EXPECT_STREQ(VDPipeFile("x\\y.pcm", false).getPipeOut()->getName(), "y.pcm");
  EXPECT_STREQ(VDPipeFile("plain", false).getPipeOut()->getName(), "plain");
  // With true as the second argument there is no reader end. The file reads 0 bytes and reports
  // end of stream.
  VDPipeFile bare("n", true);
  EXPECT_EQ(bare.getPipeIn(), nullptr);
  EXPECT_EQ(bare.read(5, nullptr), 0);
  EXPECT_TRUE(bare.isEOS());

  VDByteStore store(100);
  std::vector<unsigned char> in = randomBytes(90, 1), out(100);
  // A write that would exceed the 100-byte capacity, or a read of more than is stored, throws.
  EXPECT_EQ(thrownText([&] { store.write(91, in.data()); }), "VDByteStore::too many bytes");
  store.write(90, in.data());
  EXPECT_EQ(thrownText([&] { store.read(91, out.data()); }), "VDByteStore::too many bytes");
  store.read(60, out.data());
  // With 30 bytes unread, 60 more bytes run past the store's end and continue at its start. A read
  // of 90 then gives in[60..89] followed by in[0..59].
  store.write(60, in.data());  // wraps
  store.read(90, out.data());
  EXPECT_TRUE(std::equal(in.begin() + 60, in.end(), out.begin()));
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + 60, out.begin() + 30));
}

TEST(PipeThreaded, ReadWaitsForWriterAndEnds) {
  VDPipeFile pipe("p", false);
  VDPipeIn* in = pipe.getPipeIn();
  VDPipeOut* out = pipe.getPipeOut();
  const auto bytes = randomBytes(200, 2);
  out->writeBytes(200, bytes.data());
  std::vector<unsigned char> buf(300);
  EXPECT_EQ(in->readBytes(100, buf.data()), 100);
  // After 100 bytes are read, only 10 can be stepped back over. backup(10) puts the position at
  // 90, and the next 10 bytes read are bytes 90..99 again.
  EXPECT_EQ(in->backupSize(), 10);
  in->backup(10);
  EXPECT_EQ(in->getStreamPos(), 90u);
  EXPECT_EQ(in->readBytes(10, buf.data()), 10);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10, bytes.begin() + 90));
  EXPECT_EQ(in->readBytes(100, buf.data()), 100);
  // Every written byte read: equal indexes leave nothing to step back over.
  EXPECT_EQ(thrownText([&] { in->backup(1); }), "VDByteStore::no room to backup");
  EXPECT_FALSE(in->isEOS());  // the writer is still open
  // A pipe has no length and cannot seek; both calls throw.
  EXPECT_EQ(thrownText([&] { in->getStreamLength(); }), "Not Implemented");
  EXPECT_EQ(thrownText([&] { in->seekAbsolute(0); }), "seek::Not Implemented");

  out->writeBytes(10, bytes.data());
  std::atomic<bool> returned{false};
  int got = -1;
  // Ten bytes are waiting, but 20 are asked for. The read must still be blocked after 120 ms and
  // return only when close() marks the end, giving the 10 bytes present.
  std::thread reader([&] {
    got = in->readBytes(20, buf.data());
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(returned.load());
  out->close();
  reader.join();
  EXPECT_EQ(got, 10);
  // Once the pipe is closed and drained, readBytes returns 0, isEOS is true and readByte throws.
  EXPECT_EQ(in->readBytes(20, buf.data()), 0);
  EXPECT_TRUE(in->isEOS());
  EXPECT_EQ(thrownText([&] { in->readByte(); }), "No More Bytes");
}

TEST(PipeThreaded, FullRingWaitsForReader) {
  VDPipeFile pipe("p", false);
  // The ring holds kStoreSize - kReserve bytes without the writer waiting. One more byte blocks it
  // until the reader takes a byte at 739.
  std::vector<unsigned char> big(VDPipeFile::kStoreSize - VDByteStore::kReserve, 5);
  pipe.getPipeOut()->writeBytes(static_cast<int>(big.size()), big.data());  // fits without waiting
  std::atomic<bool> written{false};
  std::thread writer([&] {
    pipe.getPipeOut()->writeByte(6);
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(written.load());
  EXPECT_EQ(pipe.getPipeIn()->readByte(), 5);
  writer.join();
  EXPECT_TRUE(written.load());
}

namespace {

// A writer and a reader thread move `total` bytes in random chunks (some far
// larger than the ring); the reader's digest must equal the writer's. With
// inPlace the writer fills reserved room in the ring and commits part of it.
void movesThrough(size_t total, uint32_t seed, bool inPlace = false) {
  VDPipeFile pipe("move", false);
  const auto data = randomBytes(total, seed);
  std::vector<unsigned char> got(total);
  size_t received = 0;
  std::thread writer([&] {
    std::mt19937 rng(seed);
    size_t sent = 0;
    while (sent < total) {
      // One chunk in four may be up to 7,000,000 bytes. The cap at total - sent keeps the final
      // chunk inside the data.
      size_t n = rng() % 4 == 0 ? rng() % 7000000 : rng() % 70000;
      n = std::min(n, total - sent);
      if (inPlace) {
        unsigned char* at = nullptr;
        // At least one byte is asked for. The room returned may be less than asked.
        const int room = pipe.reserve(static_cast<int>(std::max<size_t>(n, 1)), at);
        ASSERT_GT(room, 0);
        // Commits either all of n or a random part of it, zero included, capped by the room. This
        // exercises partial and empty commits.
        const size_t made = std::min<size_t>(static_cast<size_t>(room), rng() % 2 ? n : rng() % (n + 1));
        std::memcpy(at, data.data() + sent, made);
        pipe.commit(static_cast<int>(made));
        sent += made;
        continue;
      }
      if (n == 1) {
        pipe.getPipeOut()->writeByte(data[sent]);
      } else {
        pipe.getPipeOut()->writeBytes(static_cast<int>(n), data.data() + sent);
      }
      sent += n;
    }
    // Closing marks the end, which lets the reader's isEOS loop finish.
    pipe.getPipeOut()->close();
  });
  std::thread reader([&] {
    std::mt19937 rng(seed + 1);
    VDPipeIn* in = pipe.getPipeIn();
    while (!in->isEOS()) {
      const int n = rng() % 5 == 0 ? static_cast<int>(rng() % 8000000) : static_cast<int>(rng() % 50000);
      // A zero draw reads a single byte instead, guarded so got is never overrun.
      if (n == 0) {
        if (received < total) got[received++] = in->readByte();
        continue;
      }
      // The request is capped at what remains, and r may be less than was asked.
      const int r = in->readBytes(std::min<int>(n, static_cast<int>(total - received)), got.data() + received);
      received += static_cast<size_t>(r);
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(received, total);
  EXPECT_EQ(sha256(got.data(), total), sha256(data.data(), total));
  // Both position counters must equal the total, whichever way the bytes were written or read.
  EXPECT_EQ(pipe.getReadPosition(), total);
  EXPECT_EQ(pipe.getWriteTotal(), total);
}

}  // namespace

TEST(PipeThreaded, RandomChunksArriveIntact) {
  movesThrough(24u * 1000 * 1000, 1);
  movesThrough(3u * 1000 * 1000, 2);
  movesThrough(24u * 1000 * 1000, 3, true);
}

// Room filled in place: unread until committed, never stepped back into.
TEST(Pipe, ReservedRoomIsTheWritersUntilCommitted) {
  VDPipeFile pipe("p", false);
  // Writing and reading kStoreSize - 10 bytes leaves both positions 10 bytes before the ring's
  // end.
  const int most = VDPipeFile::kStoreSize - 10;
  std::vector<unsigned char> bytes(static_cast<size_t>(most), 7);
  pipe.getPipeOut()->writeBytes(most, bytes.data());
  ASSERT_EQ(pipe.getPipeIn()->readBytes(most, bytes.data()), most);
  // The write position wraps to 90, the read position to 40.
  pipe.getPipeOut()->writeBytes(100, bytes.data());
  ASSERT_EQ(pipe.getPipeIn()->readBytes(50, bytes.data()), 50);
  unsigned char* at = nullptr;
  // Asking for the whole ring gives only the contiguous room from 90 to the ring's end.
  const int room = pipe.reserve(VDPipeFile::kStoreSize, at);
  EXPECT_EQ(room, VDPipeFile::kStoreSize - 90);  // up to the ring's end
  std::memset(at, 9, 20);
  // Stepping back may cross the ring's start, but not into the reserved room.
  EXPECT_EQ(testsupport::thrownText([&] { pipe.backup(41); }), "VDByteStore::no room to backup");
  pipe.backup(40);
  std::vector<unsigned char> buf(200);
  // Bytes 0..89 are readable: 40 stepped back over plus 50 unread. The 20 bytes filled in place
  // stay unreadable until commit.
  EXPECT_EQ(pipe.readAvailable(200, buf.data(), 0), 90);
  EXPECT_EQ(pipe.readAvailable(200, buf.data(), 0), 0);
  pipe.commit(20);
  // most + 100 written + 20 committed.
  EXPECT_EQ(pipe.getWriteTotal(), static_cast<unsigned long long>(most) + 120);
  ASSERT_EQ(pipe.readAvailable(100, buf.data(), 0), 20);
  EXPECT_EQ(buf[0], 9);
  EXPECT_EQ(buf[19], 9);
  // Nothing reserved: commit adds nothing.
  pipe.commit(10);
  EXPECT_EQ(pipe.getWriteTotal(), static_cast<unsigned long long>(most) + 120);
}

// The reader leaves first: the writer's waiting write returns, dropping the rest.
TEST(PipeThreaded, ReaderClosingFirstReleasesWriter) {
  // The 12,000,000-byte write is meant to outrun the ring. After the reader takes 1000 bytes and
  // closes, the blocked write must return, so the writer thread can finish and its total stays
  // below 12,000,000.
  VDPipeFile pipe("p", false);
  std::vector<unsigned char> big(12u * 1000 * 1000, 3);
  std::thread writer([&] {
    pipe.getPipeOut()->writeBytes(static_cast<int>(big.size()), big.data());
    pipe.getPipeOut()->close();
  });
  std::vector<unsigned char> buf(1000);
  EXPECT_EQ(pipe.getPipeIn()->readBytes(1000, buf.data()), 1000);
  pipe.getPipeIn()->close();
  writer.join();
  EXPECT_LT(pipe.getWriteTotal(), big.size());
}
