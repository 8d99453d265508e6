// H.264 test helpers: in-memory streams, a plain Annex B splitter, trace oracle readers and a bit builder.
#include "support/h264/H264TestUtil.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TestMedia.h"

namespace h264test {

MemoryByteStream::MemoryByteStream(std::vector<uint8_t> bytes, int ring)
    : VDBufferedByteStream(ring), data(std::move(bytes)) {
  // Opening here runs iOpen, which resets pos and fills the ring before the first read.
  open();
}

int MemoryByteStream::iReadBytes(int n, unsigned char* dst) {
  // Copies at most what remains, so at the end it returns 0.
  size_t take = std::min(static_cast<size_t>(n), data.size() - pos);
  std::copy(data.begin() + pos, data.begin() + pos + take, dst);
  pos += take;
  return static_cast<int>(take);
}

std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> out;
  for (const auto& u : units) {
    // Each unit gets a 4-byte start code, so units {67 ..} and {68 ..} become 00 00 00 01 67 .. 00
    // 00 00 01 68 ..
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

std::vector<long long> tracePacketSizes(const std::string& path) {
  std::vector<long long> sizes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    long long n;
    // Only lines of the form "Packet: N bytes" count; every other line is ignored.
    if (std::sscanf(line.c_str(), "Packet: %lld bytes", &n) == 1) sizes.push_back(n);
  }
  return sizes;
}

std::vector<RawNal> splitAnnexB(const std::vector<uint8_t>& data) {
  std::vector<RawNal> out;
  std::vector<std::pair<size_t, int>> starts;  // payload begin, start code length
  for (size_t i = 0; i + 2 < data.size(); i++) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      // A zero just before 00 00 01 is counted as part of a 4-byte start code, so the previous
      // unit ends one byte earlier.
      int sc = (i > 0 && data[i - 1] == 0) ? 4 : 3;
      starts.push_back({i + 3, sc});
      // Steps past the 01 so that bytes of this start code are not matched again.
      i += 2;
    }
  }
  for (size_t k = 0; k < starts.size(); k++) {
    size_t begin = starts[k].first;
    // A unit ends where the next start code begins, or at the end of the data for the last unit.
    size_t end = (k + 1 < starts.size()) ? starts[k + 1].first - starts[k + 1].second : data.size();
    RawNal nal;
    nal.startCodeLength = starts[k].second;
    nal.bytes.assign(data.begin() + begin, data.begin() + end);
    while (!nal.bytes.empty() && nal.bytes.back() == 0) nal.bytes.pop_back();
    out.push_back(std::move(nal));
  }
  return out;
}

const TraceField* TraceBlock::find(const std::string& name) const {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::vector<TraceBlock> readTrace(const std::string& path) {
  std::vector<TraceBlock> blocks;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    int pos;
    std::string name, eq;
    long long value;
    // A line starting with a digit that reads as position, name, "=" and value is a field of the
    // latest block; fields met before any block are dropped.
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && (ls >> pos >> name >> eq >> value) &&
        eq == "=") {
      if (!blocks.empty()) blocks.back().fields.push_back({pos, name, value});
      continue;
    }
    // Packet and user data lines neither open a block nor add a field; any other line starts a new
    // block titled by the whole line.
    if (line.rfind("Packet:", 0) == 0 || line.rfind("user_data_payload_byte", 0) == 0) continue;
    blocks.push_back({line, {}});
  }
  return blocks;
}

std::vector<std::string> clipsWith(const std::string& suffix) {
  std::vector<std::string> clips;
  for (const char* dir : {"h264", "fields"}) {
    std::filesystem::path base = testmedia::path(dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(base, ec)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
      std::string p = entry.path().string();
      // Only .264 files count, listed by their path without the extension when the file with the
      // given suffix sits beside them.
      if (p.size() < 4 || p.compare(p.size() - 4, 4, ".264") != 0) continue;
      std::string stem = p.substr(0, p.size() - 4);
      if (std::filesystem::exists(stem + suffix)) clips.push_back(stem);
    }
  }
  // Sorting makes the order independent of the directory listing.
  std::sort(clips.begin(), clips.end());
  return clips;
}

BitBuilder& BitBuilder::u(int n, uint64_t v) {
  for (int i = n - 1; i >= 0; i--) {
    // A new zero byte is added whenever the bit count reaches a byte boundary, and bits fill each
    // byte from the top.
    if (count % 8 == 0) bytes.push_back(0);
    if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
    count++;
  }
  return *this;
}

BitBuilder& BitBuilder::ue(uint64_t v) {
  int z = 0;
  while ((v + 1) >> (z + 1)) z++;
  u(z, 0);
  return u(z + 1, v + 1);
}

// Positive v maps to 2v-1 and the rest to -2v: 1 gives 1, -1 gives 2, 2 gives 3, 0 gives 0.
BitBuilder& BitBuilder::se(int64_t v) { return ue(v > 0 ? 2 * v - 1 : -2 * v); }

BitBuilder& BitBuilder::trailing() {
  // One stop bit, then zeros up to the next byte boundary; when already aligned, a whole 0x80 byte
  // is added.
  u(1, 1);
  while (count % 8) u(1, 0);
  return *this;
}

}  // namespace h264test
