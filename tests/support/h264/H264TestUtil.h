#pragma once
// Helpers shared by the H.264 syntax tests: clip discovery, a plain Annex B splitter that is
// independent of the reader under test, and the header-trace oracle files.
#include <cstdint>
#include <string>
#include <vector>

#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDByteStreamOut.h"

namespace h264test {

// A ring-buffered stream over bytes in memory (the ring of a file stream: 4,096 bytes).
class MemoryByteStream : public VDBufferedByteStream {
 public:
  explicit MemoryByteStream(std::vector<uint8_t> bytes, int ring = 4096);
  ~MemoryByteStream() override { close(); }
  int iReadBytes(int n, unsigned char* dst) override;
  void iOpen() override { pos = 0; refill(); }
  void iClose() override {}
  bool iIsEOS() override { return pos >= data.size(); }
  unsigned long long getStreamLength() override { return data.size(); }

 private:
  std::vector<uint8_t> data;
  size_t pos = 0;
};

// Output into memory; counts opens and closes.
class MemoryByteStreamOut : public VDByteStreamOut {
 public:
  void open() override { opens++; }
  void close() override { closes++; }
  void writeByte(unsigned char b) override { bytes.push_back(b); }
  void writeBytes(int n, const unsigned char* d) override { bytes.insert(bytes.end(), d, d + n); }
  const char* getName() override { return "memory"; }
  std::vector<uint8_t> bytes;
  int opens = 0, closes = 0;
};

// Start-code stream of the given units (each header byte first), with 4-byte start codes.
std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& units);

// Sizes of the "Packet:" lines of a trace: the access units ffmpeg's parser found, in stream order.
std::vector<long long> tracePacketSizes(const std::string& path);

struct RawNal {
  int startCodeLength = 0;
  std::vector<uint8_t> bytes;  // escaped, header byte first, trailing zero bytes dropped
};
std::vector<RawNal> splitAnnexB(const std::vector<uint8_t>& data);

struct TraceField {
  int pos = 0;
  std::string name;
  long long value = 0;
};
struct TraceBlock {
  std::string title;
  std::vector<TraceField> fields;
  const TraceField* find(const std::string& name) const;
};
// The blocks of a .trace.txt file in stream order ("Sequence Parameter Set", "Slice Header", ...).
std::vector<TraceBlock> readTrace(const std::string& path);

// Annex B clips under tests/media/h264 and tests/media/fields that carry the given oracle suffix
// (for example ".trace.txt"); paths without the .264 extension.
std::vector<std::string> clipsWith(const std::string& suffix);

// Writes syntax elements MSB first for hand-made NAL units.
class BitBuilder {
 public:
  explicit BitBuilder(uint8_t header) { u(8, header); }
  BitBuilder& u(int n, uint64_t v);
  BitBuilder& ue(uint64_t v);
  BitBuilder& se(int64_t v);
  // rbsp_stop_one_bit and alignment zeros.
  BitBuilder& trailing();
  size_t bits() const { return count; }
  std::vector<uint8_t> bytes;

 private:
  size_t count = 0;
};

}  // namespace h264test
