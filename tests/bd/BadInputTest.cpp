// Tests: damaged copies of the reference disc files give only toolkit errors when read, logged and written.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "BDTestSupport.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

// Damaged copies of the reference files: each is read, and when it reads,
// logged and written again.
// Only VDExceptions may come out.

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<Bytes> mutants(const Bytes& good) {
  std::vector<Bytes> out;
  const size_t size = good.size();
  for (size_t cut = 0; cut < size; cut += std::max<size_t>(1, size / 60)) out.emplace_back(good.begin(), good.begin() + cut);
  std::mt19937 random(static_cast<unsigned>(size));
  for (int i = 0; i < 80; ++i) {
    Bytes flipped = good;
    flipped[random() % size] ^= static_cast<unsigned char>(1u << (random() % 8));
    out.push_back(flipped);
  }
  // Lying 32-bit lengths, addresses and counts at every aligned place.
  const uint32_t lies[] = {0xFFFFFFFFu, 0x7FFFFFFFu, static_cast<uint32_t>(size), static_cast<uint32_t>(size + 1)};
  for (size_t at = 0; at + 4 <= size; at += 2) {
    const uint32_t lie = lies[(at / 2) % 4];
    Bytes lying = good;
    for (int b = 0; b < 4; ++b) lying[at + b] = static_cast<unsigned char>(lie >> (24 - 8 * b));
    out.push_back(lying);
  }
  return out;
}

}  // namespace

TEST(BadDiscFiles, DamagedCopiesGiveOnlyToolkitErrors) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = bdtest::makeTree("bd-bad");
  VDFileManagerStd manager(root.c_str());
  VDFileDescPtr input = manager.getFile("BDMV/in.bdmv");
  VDFileDescPtr output = manager.getFile("BDMV/out.bdmv");
  int cases = 0, refused = 0;
  for (const char* tree : {"menu", "empty"}) {
    for (const char* name : {"index.bdmv", "MovieObject.bdmv"}) {
      const bool isIndex = std::string(name) == "index.bdmv";
      for (const Bytes& bad : mutants(bdtest::readBytes(bdtest::referenceFile(tree, name)))) {
        bdtest::writeBytes(root + "/BDMV/in.bdmv", bad);
        bdtest::LineLogger sink;
        BDMV handler(&manager, &sink);
        ++cases;
        try {
          if (isIndex) {
            handler.readIndex(*input);
            handler.logDetails();
            handler.writeIndex(*output);
          } else {
            handler.readMovieObjects(*input);
            handler.logDetails();
            handler.writeMovieObjects(*output);
          }
        } catch (const VDException& e) {
          ++refused;
          EXPECT_GT(std::strlen(e.getText()), 0u);
        }
      }
    }
  }
  EXPECT_GT(cases, 500);
  EXPECT_GT(refused, 100);
  bdtest::removeTree(root);
}
