// Truncated and bit-flipped copies of real clips, read with start codes and as length-prefixed
// units, through every reader of this layer: each either works or stops with a VDException.
#include <gtest/gtest.h>

#include <random>

#include "support/h264/H264TestUtil.h"
#include "support/TestMedia.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/AnalyserH264.h"
#include "videotools/h264/H264Stream2FileProcessor.h"
#include "videotools/h264/SliceOrder.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VideoInfoProcessor.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"

using Bytes = std::vector<uint8_t>;

namespace {

class PrefixedContainer : public VDContainerBasic {
 public:
  explicit PrefixedContainer(int n) : size(n) {}
  int h264_naluSizeLength() override { return size; }
  int size;
};

// Every header of the stream through the store, the slice reader and the picture order.
void walkHeaders(const Bytes& data, int sizeLength) {
  h264test::MemoryByteStream stream(data);
  VDFilterNALU reader(&stream, sizeLength);
  naluParameterSets store;
  SliceOrder order(0, nullptr);
  VDPacketNALU p;
  while (reader.getNextPacket(p)) {
    try {
      if (p.nal_unit_type == 7) order.setSPS(store.getSPS(store.addSPS(&p)));
      if (p.nal_unit_type == 8) store.addPPS(&p);
      if (p.nal_unit_type == 1 || p.nal_unit_type == 5) {
        naluSlice s(&store, nullptr);
        s.parse(&p);
        order.addSlice(&s);
        s.mapUnitToSliceGroupMap();
      }
    } catch (const VDException&) {
      // a bad unit: go on with the next one
    }
  }
}

template <typename F>
void survives(F f) {
  try {
    f();
  } catch (const VDException&) {
  }
}

void runAll(const Bytes& data) {
  for (int sizeLength : {0, 4}) {
    survives([&] { walkHeaders(data, sizeLength); });
    PrefixedContainer container(sizeLength);
    survives([&] {
      h264test::MemoryByteStream s(data);
      AnalyserH264 a(&s, &container, nullptr);
      a.analyse();
    });
    survives([&] {
      h264test::MemoryByteStream s(data);
      VDVideoDesc desc;
      VideoInfoProcessor p(&container, &desc, nullptr);
      p.init(&s);
      p.runTotal();
    });
    survives([&] {
      h264test::MemoryByteStream s(data);
      h264test::MemoryByteStreamOut out;
      H264Stream2FileProcessor p(&container, &out, nullptr);
      p.init(&s);
      p.runTotal();
    });
  }
}

TEST(CorruptInput, TruncatedAndBitFlippedClipsNeverCrash) {
  std::mt19937 rng(12345);
  for (const char* name : {"h264/cavlc_ip_320x240", "h264/b_pyramid_cabac_640x360", "h264/p_cavlc_ref4_slices3_640x360",
                           "fields/paff_small_multislice"}) {
    Bytes clip = testmedia::readFile(testmedia::path(std::string(name) + ".264"));
    ASSERT_FALSE(clip.empty());
    // Headers sit at the front; keep the copies short so every variant is read to its end.
    if (clip.size() > 40000) clip.resize(40000);
    for (size_t cut : {size_t(1), size_t(3), size_t(5), size_t(17), size_t(40), clip.size() / 3}) {
      runAll(Bytes(clip.begin(), clip.begin() + std::min(cut, clip.size())));
    }
    for (int variant = 0; variant < 12; variant++) {
      Bytes bad = clip;
      // Most damage near the front, where the parameter sets and first slice headers are.
      std::uniform_int_distribution<size_t> where(0, variant % 2 ? bad.size() - 1 : std::min<size_t>(200, bad.size() - 1));
      for (int flip = 0; flip < 1 + variant; flip++) bad[where(rng)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      runAll(bad);
    }
  }
}

}  // namespace
