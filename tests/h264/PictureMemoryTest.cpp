// Picture buffers kept after release: handed back only for the same kind and size, new memory zeroed.
#include <gtest/gtest.h>

#include <cstring>

#include "videotools/h264/PictureMemory.h"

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
