// The H.264 video of transport streams, extracted as a start-code stream through the demultiplexer:
// the same NAL units as the demultiplexed elementary stream, each behind a four-byte start code, with
// a delimiter in front of every access unit; a full disk ends the extraction as a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/containers/TsTestStreams.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/H264Stream2FileProcessor.h"

using Bytes = std::vector<uint8_t>;

namespace {

class Collector : public VDStreamProcessor {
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

struct Unit {
  int startCode;
  Bytes bytes;
};

// Start-code splitter written apart from the toolkit's reader; trailing zero bytes are dropped.
std::vector<Unit> split(const Bytes& d) {
  std::vector<std::pair<size_t, int>> starts;
  for (size_t i = 0; i + 2 < d.size(); i++)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      starts.push_back({i + 3, (i > 0 && d[i - 1] == 0) ? 4 : 3});
      i += 2;
    }
  std::vector<Unit> out;
  for (size_t k = 0; k < starts.size(); k++) {
    size_t end = k + 1 < starts.size() ? starts[k + 1].first - starts[k + 1].second : d.size();
    Unit u{starts[k].second, Bytes(d.begin() + starts[k].first, d.begin() + end)};
    while (!u.bytes.empty() && u.bytes.back() == 0) u.bytes.pop_back();
    out.push_back(u);
  }
  return out;
}

std::vector<std::string> clips() {
  std::vector<std::string> list;
  for (const char* c : tstest::kClips) list.push_back(tstest::clipPath(c));
  for (const char* c : {"paff_cabac_ipb", "paff_bff", "paff_small_multislice"})
    list.push_back(testmedia::path(std::string("fields/") + c + ".m2ts"));
  return list;
}

TEST(H264ExtractionMTSTestThreaded, ExtractedUnitsEqualTheDemultiplexedStream) {
  for (const std::string& clip : clips()) {
    SCOPED_TRACE(clip);
    Bytes source, extracted;
    {
      VDFileStream in(clip.c_str(), false);
      in.open();
      VDMultiStreamMTS ms(&in, nullptr);
      ms.initialise();
      Collector video;
      ms.setProcessor(ms.getVideoStreamIndex(0), &video);
      ms.process(true);
      source = video.bytes;
      in.close();
    }
    {
      VDFileStream in(clip.c_str(), false);
      in.open();
      VDMultiStreamMTS ms(&in, nullptr);
      ms.initialise();
      tstest::MemoryOut out;
      H264Stream2FileProcessor extraction(&ms, &out, nullptr);
      ms.setProcessor(ms.getVideoStreamIndex(0), &extraction);
      ms.process(false);
      EXPECT_FALSE(extraction.hasError());
      EXPECT_EQ(out.opened, 1);
      EXPECT_EQ(out.closed, 1);
      extracted = out.bytes;
      in.close();
    }
    ASSERT_FALSE(source.empty());
    std::vector<Unit> a = split(source), b = split(extracted);
    std::vector<Bytes> sourceUnits, extractedUnits;
    bool sourceHasDelimiters = !a.empty() && (a[0].bytes[0] & 31) == 9;
    for (const auto& u : a) sourceUnits.push_back(u.bytes);
    for (const auto& u : b) {
      EXPECT_EQ(u.startCode, 4);
      if (!sourceHasDelimiters && u.bytes == Bytes{0x09, 0x50}) continue;
      extractedUnits.push_back(u.bytes);
    }
    EXPECT_EQ(extractedUnits.size(), sourceUnits.size());
    EXPECT_TRUE(extractedUnits == sourceUnits);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0].bytes[0] & 31, 9);
  }
}

TEST(H264ExtractionMTSTest, FullDiskAfterTheFirstPictureIsAFailure) {
  VDFileStream in(tstest::clipPath(tstest::kClips[0]).c_str(), false);
  in.open();
  VDMultiStreamMTS ms(&in, nullptr);
  ms.initialise();
  tstest::MemoryOut out;
  out.failAfter = 200;
  H264Stream2FileProcessor extraction(&ms, &out, nullptr);
  ms.setProcessor(ms.getVideoStreamIndex(0), &extraction);
  ms.process(true);
  EXPECT_TRUE(extraction.hasError());
  EXPECT_STREQ(extraction.getErrorText(), "disk full");
  EXPECT_EQ(out.closed, 1);
  EXPECT_LE(out.bytes.size(), 200u);
  EXPECT_GT(out.bytes.size(), 6u);
  in.close();
}

}  // namespace
