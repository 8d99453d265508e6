// Intra pictures decoded one at a time (slice parsing, then decodePicture)
// against the reference decoder's output, byte for byte on the visible area.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/h264/H264TestUtil.h"
#include "support/h264/ReferenceDecode.h"
#include "support/TestMedia.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluSlice.h"

namespace {

// The visible part of a decoded picture, in its own (frame or field) rows.
struct Visible {
  int left = 0, top = 0, width = 0, height = 0;  // luma; chroma halves them
};

Visible visibleArea(const VDPicture& pic, const naluSPS& sps) {
  const int unitY = 2 * (2 - static_cast<int>(sps.frame_mbs_only_flag));
  Visible v;
  int left = 0, right = 0, top = 0, bottom = 0;
  if (sps.frame_cropping_flag) {
    left = 2 * sps.frame_crop_left_offset;
    right = 2 * sps.frame_crop_right_offset;
    top = unitY * sps.frame_crop_top_offset;
    bottom = unitY * sps.frame_crop_bottom_offset;
  }
  const int frameHeight = pic.structure == 0 ? pic.height : 2 * pic.height;
  v.left = left;
  v.top = top;
  v.width = pic.width - left - right;
  v.height = frameHeight - top - bottom;
  return v;
}

// Sample of plane p (0 Y, 1 Cb, 2 Cr) at visible frame position (x, y); for
// a field picture y must be a row of its parity.
uint8_t sampleAt(const VDPicture& pic, const Visible& v, int p, int x, int y) {
  const int div = p == 0 ? 1 : 2;
  int fy = v.top / div + y;  // frame row
  if (pic.structure != 0) fy /= 2;
  const int stride = pic.width / div;
  const int base = p == 0 ? 0 : p == 1 ? pic.lumaSize : pic.crOffset;
  return pic.samples[base + fy * stride + v.left / div + x];
}

std::vector<uint8_t> visibleFrameBytes(const VDPicture& pic, const Visible& v) {
  std::vector<uint8_t> out;
  for (int p = 0; p < 3; ++p) {
    const int div = p == 0 ? 1 : 2;
    for (int y = 0; y < v.height / div; ++y)
      for (int x = 0; x < v.width / div; ++x) out.push_back(sampleAt(pic, v, p, x, y));
  }
  return out;
}

// The first sample where our picture and the reference frame differ, as text
// naming the macroblock; empty when they agree. A field is compared with the
// reference frame's rows of its parity.
std::string firstDifference(const VDPicture& pic, const Visible& v, const h264test::YuvFrame& ref) {
  const int parity = pic.structure == 1 ? 1 : 0;
  const int step = pic.structure == 0 ? 1 : 2;
  for (int p = 0; p < 3; ++p) {
    const int div = p == 0 ? 1 : 2;
    const std::vector<uint8_t>& plane = p == 0 ? ref.y : p == 1 ? ref.u : ref.v;
    const int w = v.width / div, h = v.height / div;
    if (ref.width != v.width || ref.height != v.height) return "size differs from the reference";
    for (int y = 0; y < h; ++y) {
      if (step == 2 && ((v.top / div + y) & 1) != parity) continue;
      for (int x = 0; x < w; ++x) {
        const int ours = sampleAt(pic, v, p, x, y), theirs = plane[y * w + x];
        if (ours == theirs) continue;
        int py = v.top / div + y;
        if (step == 2) py /= 2;
        const int mbSize = 16 / div;
        const int mb = (py / mbSize) * pic.PicWidthInMbs + (v.left / div + x) / mbSize;
        std::ostringstream s;
        s << "first difference in macroblock " << mb << " (plane " << p << ", visible x " << x << " y " << y
          << "): " << ours << " instead of " << theirs;
        return s.str();
      }
    }
  }
  return {};
}

// Reads the slices of a clip, decodes each complete picture with
// decodePicture and hands it on; stops when fn returns false.
void decodePictures(const std::string& clip,
                    const std::function<bool(const VDPicture&, const naluSPS&)>& fn) {
  const std::vector<uint8_t> data = testmedia::readFile(clip);
  naluParameterSets store;
  VDPicture picture(0);
  VDDecoderH264 decoder;
  bool inPicture = false;
  int number = 0;
  for (h264test::RawNal& nal : h264test::splitAnnexB(data)) {
    VDPacketNALU packet;
    packet.setData(nal.bytes.data(), static_cast<int>(nal.bytes.size()), true);
    if (packet.nal_unit_type == 7) store.addSPS(&packet);
    if (packet.nal_unit_type == 8) store.addPPS(&packet);
    if (packet.nal_unit_type != 1 && packet.nal_unit_type != 5) continue;
    naluSlice slice(&store, nullptr);
    slice.parse(&packet);
    if (!inPicture) {
      picture.reset(number++);
      inPicture = true;
    }
    slice.decodeSliceData(&picture);
    if (!picture.complete) continue;
    inPicture = false;
    decoder.decodePicture(&picture);
    if (!fn(picture, *slice.sps)) return;
  }
}

std::vector<std::string> frameMd5s(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.find_last_of(", ") + 1));
  }
  return out;
}

std::vector<std::string> intraClips() {
  std::vector<std::string> clips;
  for (const auto& e : std::filesystem::directory_iterator(testmedia::path("h264"))) {
    const std::string name = e.path().filename().string();
    if (name.rfind("intra_", 0) == 0 && e.path().extension() == ".264") clips.push_back(name);
  }
  std::sort(clips.begin(), clips.end());
  return clips;
}

class IntraClip : public testing::TestWithParam<std::string> {};

TEST_P(IntraClip, EveryPictureEqualsTheReference) {
  const std::string clip = testmedia::path("h264/" + GetParam());
  const std::string stem = clip.substr(0, clip.size() - 4);
  const std::vector<std::string> want = frameMd5s(stem + ".framemd5");
  ASSERT_FALSE(want.empty());
  size_t n = 0;
  std::vector<h264test::YuvFrame> reference;  // decoded only when needed
  try {
    decodePictures(clip, [&](const VDPicture& pic, const naluSPS& sps) {
      EXPECT_EQ(pic.structure, 0);
      const Visible v = visibleArea(pic, sps);
      const std::vector<uint8_t> bytes = visibleFrameBytes(pic, v);
      const std::string md5 = testmedia::md5Hex(bytes.data(), bytes.size());
      if (n < want.size() && md5 != want[n]) {
        if (reference.empty()) reference = h264test::referenceDecode(clip);
        ADD_FAILURE() << GetParam() << " picture " << n << ": "
                      << (n < reference.size() ? firstDifference(pic, v, reference[n]) : "no reference");
      }
      ++n;
      return true;
    });
  } catch (const VDException& e) {
    FAIL() << GetParam() << " picture " << n << ": " << e.getText();
  }
  EXPECT_EQ(n, want.size());
}

INSTANTIATE_TEST_SUITE_P(Clips, IntraClip, testing::ValuesIn(intraClips()),
                         [](const testing::TestParamInfo<std::string>& i) {
                           std::string s = i.param.substr(0, i.param.size() - 4);
                           for (char& c : s)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

// The first picture of a field clip is an I field; the reference frame's
// rows of its parity must equal it.
TEST(IntraField, FirstFieldsEqualTheReference) {
  int fields = 0;
  for (const char* name : {"paff_cavlc_ip", "paff_cabac_ipb", "paff_cabac_temporal", "paff_small_multislice",
                           "paff_bff"}) {
    const std::string clip = testmedia::path(std::string("fields/") + name + ".264");
    const std::vector<h264test::YuvFrame> reference = h264test::referenceDecode(clip);
    ASSERT_FALSE(reference.empty()) << name;
    try {
      decodePictures(clip, [&](const VDPicture& pic, const naluSPS& sps) {
        EXPECT_NE(pic.structure, 0) << name;
        const Visible v = visibleArea(pic, sps);
        EXPECT_EQ(firstDifference(pic, v, reference[0]), "") << name;
        ++fields;
        return false;
      });
    } catch (const VDException& e) {
      ADD_FAILURE() << name << ": " << e.getText();
    }
  }
  EXPECT_EQ(fields, 5);
}

}  // namespace
