/*
 * Small helpers for the stream tests: a container context whose identity is only a tag number,
 * seeded random bytes, a raw file writer, and a search of the test media folder for a clip. tagged
 * wraps a TagContext into the VDContainerContext that packets report, so tests can tell contexts
 * apart by tag.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "videotools/core/VDContainerContext.h"

namespace streamtest {

// A context payload whose identity is a tag, as a demultiplexer's is.
class TagContext : public VDContainerContextData {
 public:
  explicit TagContext(unsigned tag) : tag(tag) {}
  int getType() const override { return 77; }
  bool equals(const VDContainerContextData& other) const override {
    // The cast takes other to be a TagContext; only the tags are compared.
    return static_cast<const TagContext&>(other).tag == tag;
  }
  VDContainerContextData* clone() const override { return new TagContext(tag); }
  unsigned tag;
};

inline VDContainerContext tagged(unsigned tag) {
  VDContainerContext context;
  context = TagContext(tag);
  return context;
}

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  // Each byte is the low 8 bits of one mt19937 output, so the same seed always gives the same
  // bytes.
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // An empty vector still leaves an empty file behind.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The largest clip under tests/media, or empty when there is none yet.
inline std::string someClip() {
  namespace fs = std::filesystem;
  std::string best;
  uintmax_t bestSize = 0;
  std::error_code ec;
  const fs::path root(testmedia::path(""));
  if (!fs::exists(root, ec)) return best;
  // An error from the iterator ends the search, keeping the best clip found so far.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = it->path().extension().string();
    if (ext != ".m2ts" && ext != ".mts" && ext != ".mp4" && ext != ".mov" && ext != ".264" && ext != ".h264") continue;
    const uintmax_t size = it->file_size(ec);
    // Only files under 20 MiB count, so the largest clip below that size wins; of equal sizes the
    // first one met is kept.
    if (size > bestSize && size < 20u * 1024 * 1024) {
      best = it->path().string();
      bestSize = size;
    }
  }
  return best;
}

}  // namespace streamtest
