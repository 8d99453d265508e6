/*
 * Loads the oracle text files kept beside the QuickTime clips and parses them into simple values.
 * text reads a whole file through testmedia::path, and flat, packets and nals each parse that text
 * line by line into a map, packet records or NAL records. Lines that do not match the expected
 * shape are skipped rather than reported.
 */
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestMedia.h"

// Readers of the oracle files recorded beside the QuickTime clips.
namespace qtoracle {

inline std::string text(const std::string& relative) {
  std::ifstream in(testmedia::path(relative));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ffprobe's flat output: key -> value with quotes removed.
inline std::map<std::string, std::string> flat(const std::string& relative) {
  std::map<std::string, std::string> out;
  std::istringstream in(text(relative));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    // A value starting with a quote loses its first and last characters, so "h264" becomes h264.
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    out[line.substr(0, eq)] = value;
  }
  return out;
}

struct Packet {
  int stream;
  uint64_t size;
  uint64_t pos;
  bool key;
};

// ffprobe -show_entries packet=stream_index,size,pos,flags -of csv=p=0
inline std::vector<Packet> packets(const std::string& relative) {
  std::vector<Packet> out;
  std::istringstream in(text(relative));
  std::string line;
  while (std::getline(in, line)) {
    Packet p{};
    char flags[8] = {0};
    unsigned long long size, pos;
    // Lines with fewer than three parsed fields (stream, size, pos) are skipped. The flags field
    // is optional and read up to 7 characters, so a line like 0,1024,48,K__ gives a key packet.
    if (sscanf(line.c_str(), "%d,%llu,%llu,%7s", &p.stream, &size, &pos, flags) < 3) continue;
    p.size = size;
    p.pos = pos;
    p.key = flags[0] == 'K';
    out.push_back(p);
  }
  return out;
}

struct Nal {
  int type;
  size_t size;
  std::string md5;
  bool operator==(const Nal& o) const { return type == o.type && size == o.size && md5 == o.md5; }
};

inline std::vector<Nal> nals(const std::string& relative) {
  std::vector<Nal> out;
  std::istringstream in(text(relative));
  // n is reused for each record, and reading stops at the first record that does not parse as
  // type, size and md5.
  Nal n;
  while (in >> n.type >> n.size >> n.md5) out.push_back(n);
  return out;
}

}  // namespace qtoracle
