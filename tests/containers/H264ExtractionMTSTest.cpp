// The H.264 video of transport streams, extracted as a start-code stream through the demultiplexer:
// the same NAL units as the demultiplexed elementary stream, each behind a four-byte start code, with
// a delimiter in front of every access unit; a full disk ends the extraction as a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/containers/StreamCollect.h"
#include "support/containers/TsTestStreams.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/H264Stream2FileProcessor.h"

using Bytes = std::vector<uint8_t>;
using Collector = streamcollect::ByteCollector;
using Unit = streamcollect::StartCodeUnit;
using streamcollect::splitStartCodes;

namespace {

// Gathers the shared test clips plus three clips from the fields folder, all as full paths.
std::vector<std::string> clips() {
  std::vector<std::string> list;
  for (const char* c : tstest::kClips) list.push_back(tstest::clipPath(c));
  for (const char* c : {"paff_cabac_ipb", "paff_bff", "paff_small_multislice"})
    list.push_back(testmedia::path(std::string("fields/") + c + ".m2ts"));
  return list;
}

// Reads each clip twice with a fresh file and demultiplexer: once collecting the demultiplexed
// video bytes as they are, once through the extraction into memory, so the two byte streams can be
// compared unit by unit.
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
      // The extraction must open and close its output exactly once per clip.
      EXPECT_EQ(out.opened, 1);
      EXPECT_EQ(out.closed, 1);
      extracted = out.bytes;
      in.close();
    }
    ASSERT_FALSE(source.empty());
    std::vector<Unit> a = splitStartCodes(source), b = splitStartCodes(extracted);
    std::vector<Bytes> sourceUnits, extractedUnits;
    // The source counts as carrying its own delimiters when its first unit's type, the low five
    // bits of its first byte, is 9.
    bool sourceHasDelimiters = !a.empty() && (a[0].bytes[0] & 31) == 9;
    for (const auto& u : a) sourceUnits.push_back(u.bytes);
    for (const auto& u : b) {
      EXPECT_EQ(u.startCode, 4);
      // When the source has no delimiters, the two-byte delimiters 09 50 that the extraction adds
      // are dropped, so the remaining units line up one for one with the source's.
      if (!sourceHasDelimiters && u.bytes == Bytes{0x09, 0x50}) continue;
      extractedUnits.push_back(u.bytes);
    }
    EXPECT_EQ(extractedUnits.size(), sourceUnits.size());
    EXPECT_TRUE(extractedUnits == sourceUnits);
    ASSERT_FALSE(b.empty());
    // Whatever the source holds, the extraction opens with a delimiter.
    EXPECT_EQ(b[0].bytes[0] & 31, 9);
  }
}

TEST(H264ExtractionMTSTest, FullDiskAfterTheFirstPictureIsAFailure) {
  VDFileStream in(tstest::clipPath(tstest::kClips[0]).c_str(), false);
  in.open();
  VDMultiStreamMTS ms(&in, nullptr);
  ms.initialise();
  tstest::MemoryOut out;
  // The output fails once 200 bytes are written, standing in for a full disk.
  out.failAfter = 200;
  H264Stream2FileProcessor extraction(&ms, &out, nullptr);
  ms.setProcessor(ms.getVideoStreamIndex(0), &extraction);
  ms.process(true);
  EXPECT_TRUE(extraction.hasError());
  EXPECT_STREQ(extraction.getErrorText(), "disk full");
  EXPECT_EQ(out.closed, 1);
  EXPECT_LE(out.bytes.size(), 200u);
  // More than six bytes means more than one delimiter with its four-byte start code got out before
  // the failure.
  EXPECT_GT(out.bytes.size(), 6u);
  in.close();
}

}  // namespace
