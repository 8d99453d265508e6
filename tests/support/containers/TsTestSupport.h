#pragma once
// Helpers shared by the transport-stream tests: oracle files written by
// tests/containers/tools/make-avchd-media.sh and raw packet access.

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "support/ThrownText.h"
#include "videotools/core/VDException.h"

namespace tstest {

inline const char* kClips[] = {
    "avchd-1080i25-ac3-2ch",   "avchd-1080i2997-ac3-6ch", "avchd-1080p25-lpcm-2ch",
    "avchd-720p5994-lpcm-6ch", "avchd-1440i25-ac3-2ch",
};

inline std::string clipPath(const std::string& clip, const std::string& suffix = ".m2ts") {
  return testmedia::path("ts/avchd/" + clip + suffix);
}

// CRC-32 of MPEG-2 sections, written here apart from the toolkit's.
inline uint32_t crc32Mpeg(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= uint32_t(data[i]) << 24;
    for (int k = 0; k < 8; k++) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// key=value lines (ffprobe -of flat, demux.txt); quotes around values removed.
inline std::map<std::string, std::string> readKeyValues(const std::string& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string v = line.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    out[line.substr(0, eq)] = v;
  }
  return out;
}

inline std::vector<std::string> readLines(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

// Payload (after any adaptation field) of the first unit-start packet of a PID.
inline std::vector<uint8_t> firstPayload(const std::vector<uint8_t>& file, unsigned pid,
                                         int packetSize = 192) {
  const int head = packetSize - 188;
  for (size_t i = 0; i + packetSize <= file.size(); i += packetSize) {
    const uint8_t* p = file.data() + i + head;
    unsigned id = ((p[1] & 0x1F) << 8) | p[2];
    if (id != pid || !(p[1] & 0x40)) continue;
    int off = 4;
    if (p[3] & 0x20) off += 1 + p[4];
    return std::vector<uint8_t>(p + off, p + 188);
  }
  return {};
}

inline std::string errorOf(const std::function<void()>& f) { return testsupport::thrownText(f); }

}  // namespace tstest
