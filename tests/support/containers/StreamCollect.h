#pragma once
// Shared by the extraction and writer tests: a processor that keeps every
// byte of its stream, a start-code splitter written apart from the toolkit's
// NAL reader, and the look-up of recorded tool answers (oracles.tsv files).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestMedia.h"
#include "videotools/core/VDStreamProcessor.h"

namespace streamcollect {

using Bytes = std::vector<uint8_t>;

// Keeps every byte its stream delivers.
class ByteCollector : public VDStreamProcessor {
 public:
  void begin() override {}
  bool runPiece() override {
    unsigned char buffer[4096];
    const int n = input->readBytes(sizeof buffer, buffer);
    if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return n > 0;
  }
  Bytes bytes;
};

struct StartCodeUnit {
  int startCode;  // 3 or 4 bytes
  Bytes bytes;
};

// Trailing zero bytes of each unit are dropped.
inline std::vector<StartCodeUnit> splitStartCodes(const Bytes& d) {
  std::vector<std::pair<size_t, int>> starts;
  for (size_t i = 0; i + 2 < d.size(); i++)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      starts.push_back({i + 3, (i > 0 && d[i - 1] == 0) ? 4 : 3});
      i += 2;
    }
  std::vector<StartCodeUnit> out;
  for (size_t k = 0; k < starts.size(); k++) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1].first - starts[k + 1].second : d.size();
    StartCodeUnit u{starts[k].second, Bytes(d.begin() + starts[k].first, d.begin() + end)};
    while (!u.bytes.empty() && u.bytes.back() == 0) u.bytes.pop_back();
    out.push_back(std::move(u));
  }
  return out;
}

// The key/value answers recorded for one case in a tab-separated table of
// tests/media (case, key, value per line).
inline std::map<std::string, std::string> recordedOracles(const std::string& table, const std::string& name) {
  std::map<std::string, std::string> values;
  std::ifstream in(testmedia::path(table));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string n, key, value;
    if (!std::getline(fields, n, '\t') || !std::getline(fields, key, '\t')) continue;
    std::getline(fields, value);
    if (n == name) values[key] = value;
  }
  return values;
}

}  // namespace streamcollect
