// Picture buffers kept after release: handed back only for the same kind and a size that fits,
// new memory zeroed; decoded pictures hold records only until they are deblocked.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/TestMedia.h"
#include "support/h264/StreamDecodeDriver.h"
#include "videotools/h264/PictureMemory.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/VDPictures.h"

using picturememory::Kind;

TEST(PictureMemory, KeptBufferReturnsOnlyForItsKindAndSize) {
  for (const size_t bytes : {size_t(3) << 20, size_t(5000)}) {
    bool fresh = false;
    auto* records = static_cast<unsigned char*>(picturememory::allocate(bytes, Kind::records, &fresh));
    ASSERT_NE(records, nullptr);
    std::memset(records, 0x5A, bytes);
    picturememory::release(records, bytes, Kind::records);

    // Samples of the same size never get records' leftovers: new memory, zeroed.
    auto* samples = static_cast<unsigned char*>(picturememory::allocate(bytes, Kind::samples, &fresh));
    ASSERT_NE(samples, nullptr);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[bytes - 1], 0);
    picturememory::release(samples, bytes, Kind::samples);

    auto* again = static_cast<unsigned char*>(picturememory::allocate(bytes, Kind::samples, &fresh));
    EXPECT_EQ(again, samples);
    EXPECT_FALSE(fresh);
    picturememory::release(again, bytes, Kind::samples);

    // Another size: kept buffers are not for it.
    auto* other = static_cast<unsigned char*>(picturememory::allocate(bytes * 2, Kind::samples, &fresh));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(other[bytes], 0);
    picturememory::release(other, bytes * 2, Kind::samples);
  }
}

TEST(PictureMemory, LargerKeptBufferServesASmallerPictureOnlyWhenAsked) {
  // Sizes no other test uses, so buffers kept by others do not answer.
  const size_t frame = (size_t(7) << 20) + 12345, field = frame / 2 + 1000;
  bool fresh = true;
  size_t granted = 0;
  void* big = picturememory::allocate(frame, Kind::records, &fresh, &granted);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(fresh);
  EXPECT_GE(granted, frame);
  EXPECT_LT(granted, frame + 4096);
  const size_t bigSize = granted;
  picturememory::release(big, bigSize, Kind::records);

  // A caller that cannot take a larger buffer gets its own size.
  void* exact = picturememory::allocate(field, Kind::records, &fresh);
  EXPECT_NE(exact, big);
  EXPECT_TRUE(fresh);
  picturememory::release(exact, field, Kind::records);

  big = picturememory::allocate(frame, Kind::records, &fresh, &granted);
  picturememory::release(big, granted, Kind::records);
  void* half = picturememory::allocate(field, Kind::records, &fresh, &granted);
  EXPECT_EQ(half, big);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(granted, bigSize);
  picturememory::release(half, granted, Kind::records);

  // Less than half the kept size: a buffer of its own.
  void* small = picturememory::allocate(frame / 3, Kind::records, &fresh, &granted);
  EXPECT_TRUE(fresh);
  EXPECT_LT(granted, frame / 2);
  picturememory::release(small, granted, Kind::records);
}

namespace {

// Decodes a clip as the stream decoder's stages do, checking after each picture what the
// pictures the buffer still holds keep.
void expectRecordsOnlyWhileInFlight(const std::string& clip) {
  SCOPED_TRACE(clip);
  int pictures = 0, fields = 0;
  const auto result = streamtest::decodeStream(
      testmedia::readFile(testmedia::path(clip)), false, [&](const VDPicture& picture, const VDPictures& dpb) {
        for (const VDFrameStore* s : dpb.getStores())
          for (const VDPicture* p : {s->frame, s->field[0], s->field[1]}) {
            if (!p) continue;
            EXPECT_EQ(p->macroblocks, nullptr) << "picture " << p->pictureNumber;
            EXPECT_EQ(p->colocated.size(), p->structure ? size_t(p->PicSizeInMbs) * 16 : 0u);
          }
        fields += picture.structure != 0;
        ++pictures;
      });
  EXPECT_EQ(result.error, "");
  EXPECT_GT(pictures, 5);
  if (clip.find("paff") != std::string::npos) {
    EXPECT_GT(fields, 5);
  }
}

}  // namespace

// Deblocked pictures give their records back (the next picture reuses them); fields keep the
// motion direct prediction reads (the exact-clip tests show it is the right motion).
TEST(PictureMemory, DeblockedPicturesKeepNoRecords) {
  for (const char* clip : {"h264/b_pyramid_cabac_640x360.264", "fields/paff_cabac_temporal.264"})
    expectRecordsOnlyWhileInFlight(clip);
}
