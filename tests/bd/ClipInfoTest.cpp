// Tests: clip information files, their layout, EP maps, byte-for-byte round trips and libbluray's reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "BDTestSupport.h"
#include "BlurayOracle.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/BDStreamAttrVideo.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads a big-endian 32-bit value at byte offset at. The caller keeps at + 4 within the bytes.
uint32_t be32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Parses the raw bytes of a reference clip information file from the movie tree. No file manager
// is involved.
BDClipInfo readReference(BDMV& handler, const char* name) {
  BDClipInfo clipInfo(name);
  handler.readClipInfoData(bdtest::readBytes(bdtest::referenceFile("movie", name)), clipInfo);
  return clipInfo;
}

// Adds default-constructed entries only, so the test sees the sizes of the tables and not their
// values.
void fillMap(EPMapEntry& map, int coarse, int fine) {
  for (int i = 0; i < coarse; ++i) map.coarseEntries.emplace_back();
  for (int i = 0; i < fine; ++i) map.fineEntries.emplace_back();
}

}  // namespace

TEST(ClipInfo, NewRecordLayout) {
  BDMV handler(nullptr, nullptr);
  BDClipInfo clipInfo(1);
  EXPECT_STREQ(clipInfo.fileName, "00001.clpi");
  const Bytes bytes = handler.clipInfoBytes(clipInfo);
  // Every section begins with a 32-bit length, so the sizes chain together: 40 + 4 + 176 = 220,
  // 220 + 4 + 8 = 232, 232 + 4 + 10 = 246, 246 + 4 + 0 = 250, and 250 + 4 = 254.
  ASSERT_EQ(bytes.size(), 254u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{'H', 'D', 'M', 'V', '0', '1', '0', '0'}));
  // The five 32-bit addresses begin at byte 8. The first four are the section starts checked
  // below.
  const uint32_t addresses[] = {220, 232, 246, 250, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(be32(bytes, 8 + 4 * i), addresses[i]) << i;
  EXPECT_EQ(be32(bytes, 40), 176u);
  EXPECT_EQ(bytes[46], 1);
  EXPECT_EQ(bytes[47], 1);
  EXPECT_EQ(bytes[188], 0);
  EXPECT_EQ(bytes[189], 30);
  EXPECT_EQ(bytes[190], 0x80);
  EXPECT_EQ(Bytes(bytes.begin() + 191, bytes.begin() + 195), (Bytes{'H', 'D', 'M', 'V'}));
  EXPECT_EQ(be32(bytes, 220), 8u);
  EXPECT_EQ(be32(bytes, 232), 10u);
  EXPECT_EQ(bytes[242], 1);
  EXPECT_EQ(bytes[243], 0);
  EXPECT_EQ(be32(bytes, 246), 0u);
  EXPECT_EQ(be32(bytes, 250), 0u);
}

TEST(ClipInfo, EPMapAddressesAndLengths) {
  BDMV handler(nullptr, nullptr);
  BDClipInfo one(1);
  fillMap(one.addEPMap(), 2, 5);
  Bytes bytes = handler.clipInfoBytes(one);
  EXPECT_EQ(be32(bytes, 246), 56u);
  // The map's head begins two bytes into the EP map, after the CPI length and type.
  EXPECT_EQ(be32(bytes, 246 + 6 + 2 + 8), 14u);
  // The first word of the map's data holds 20, which is itself plus two eight-byte coarse entries.
  EXPECT_EQ(be32(bytes, 246 + 6 + 14), 20u);
  BDClipInfo two(1);
  fillMap(two.addEPMap(), 2, 5);
  fillMap(two.addEPMap(), 1, 1);
  bytes = handler.clipInfoBytes(two);
  // With two maps there are two twelve-byte heads, so the first map now starts at 26 instead of
  // 14.
  EXPECT_EQ(be32(bytes, 246 + 6 + 2 + 8), 26u);
  EXPECT_EQ(be32(bytes, 246 + 6 + 2 + 12 + 8), 26u + 4 + 16 + 20);
}

TEST(ClipInfo, VideoProgramStreamTakesTwentyFourBytes) {
  BDMV handler(nullptr, nullptr);
  BDClipInfo clipInfo(1);
  BDStreamEntry entry;
  entry.pid = 0x1011;
  auto* video = new BDStreamAttrVideo;
  video->codingType = 0x1B;
  video->VideoFormat = 4;
  video->FrameRate = 1;
  video->AspectRatio = 3;
  entry.attachAttributes(video);
  clipInfo.programStreams.push_back(entry);
  const Bytes bytes = handler.clipInfoBytes(clipInfo);
  // The program section grows from 10 to 34 bytes: one 24-byte video entry.
  EXPECT_EQ(be32(bytes, 232), 34u);
  // 0x15 = 21 bytes follow the PID and this length byte. 0x41 packs VideoFormat 4 with FrameRate
  // 1, and 0x30 holds AspectRatio 3 in the high nibble.
  Bytes expected{0x10, 0x11, 0x15, 0x1B, 0x41, 0x30};
  expected.resize(24, 0);
  EXPECT_EQ(Bytes(bytes.begin() + 232 + 14, bytes.begin() + 232 + 38), expected);
}

TEST(ClipInfo, ReferenceFilesReadAndWriteBackByteForByte) {
  bdtest::QuietGlobalLog quiet;
  BDMV handler(nullptr, nullptr);
  for (const char* name : {"00001.clpi", "00002.clpi"}) {
    BDClipInfo clipInfo = readReference(handler, name);
    EXPECT_EQ(handler.clipInfoBytes(clipInfo), bdtest::readBytes(bdtest::referenceFile("movie", name))) << name;
  }
  BDClipInfo two = readReference(handler, "00002.clpi");
  // These values come from the reference file's own bytes, the same ones the libbluray test below
  // prints.
  EXPECT_EQ(two.NumSrcPackets, 12000u);
  ASSERT_EQ(two.epMaps.size(), 2u);
  EXPECT_EQ(two.epMaps[0].fineEntries.size(), 5u);
  EXPECT_EQ(two.epMaps[1].streamPID, 0x1100u);
  EXPECT_EQ(two.epMaps[1].fineEntries[0].spnep, 9u);
  EXPECT_EQ(two.programStreams.size(), 3u);
  EXPECT_EQ(two.extensions.size(), 1u);
}

TEST(ClipInfo, FollowingClipOfACC5Clip) {
  BDMV handler(nullptr, nullptr);
  BDClipInfo clipInfo(1);
  clipInfo.CC5 = true;
  std::strcpy(clipInfo.followingClipName, "00002");
  std::strcpy(clipInfo.followingCodecIdentifier, "M2TS");
  BDClipInfo back(1);
  handler.readClipInfoData(handler.clipInfoBytes(clipInfo), back);
  EXPECT_TRUE(back.CC5);
  EXPECT_STREQ(back.followingClipName, "00002");
  EXPECT_STREQ(back.followingCodecIdentifier, "M2TS");
  // programMapPID is never set here, so 0x100 is the value a new record writes.
  EXPECT_EQ(back.programMapPID, 0x100u);
}

TEST(ClipInfo, EmptyCPILogsItsLengthAndBadCountsAreRefused) {
  bdtest::LineLogger lines;
  BDMV handler(nullptr, &lines);
  bdtest::QuietGlobalLog quiet;
  BDClipInfo clipInfo(1);
  BDClipInfo back(1);
  handler.readClipInfoData(handler.clipInfoBytes(clipInfo), back);
  EXPECT_TRUE(back.epMaps.empty());
  // A new record's CPI section has length 0. Reading it adds no map and logs the zero length.
  EXPECT_NE(std::find(lines.lines.begin(), lines.lines.end(), "readCPI:: Length = 0"), lines.lines.end());

  Bytes bytes = bdtest::readBytes(bdtest::referenceFile("movie", "00001.clpi"));
  // The third address, at byte 16, is where the CPI section starts.
  const uint32_t cpi = be32(bytes, 16);
  Bytes huge = bytes;
  huge[cpi + 6 + 2 + 4] = 0xFF;  // coarse count of the first map
  BDClipInfo bad(1);
  EXPECT_THROW(handler.readClipInfoData(huge, bad), VDException);
  // The cuts fall in the header, the middle, just inside the CPI and just before the end. Each one
  // must throw and must not read past the bytes.
  for (size_t cut : {size_t(30), size_t(200), size_t(cpi + 10), bytes.size() - 8}) {
    BDClipInfo shortened(1);
    EXPECT_THROW(handler.readClipInfoData(Bytes(bytes.begin(), bytes.begin() + cut), shortened), VDException) << cut;
  }
}

TEST(ClipInfo, LibblurayReadsWrittenClipInformation) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = bdtest::makeTree("bd-clipinfo");
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  BDClipInfo two = readReference(handler, "00002.clpi");
  VDFileDescPtr file = manager.getFile("BDMV/CLIPINF/00002.clpi");
  handler.writeClipInfo(*file, two);
  // libbluray's description of this clip fits well within 4000 bytes, and put would cut a longer
  // one.
  char text[4000];
  ASSERT_EQ(blurayDescribeClipInfo((root + "/BDMV/CLIPINF/00002.clpi").c_str(), text, sizeof(text)), 1);
  EXPECT_EQ(std::string(text),
            "type=1 app=1 rate=16777216 packets=12000 format=HDMV\n"
            "sequence pcr=1001 spn=0 start=0 end=270000\n"
            "program pmt=0100\n"
            "  stream pid=1011 coding=1b format=4 rate=4 aspect=3 lang=\n"
            "  stream pid=1100 coding=81 format=3 rate=1 aspect=0 lang=eng\n"
            "  stream pid=1101 coding=82 format=6 rate=1 aspect=0 lang=deu\n"
            "epmap pid=1011 type=1\n"
            "  coarse ref=0 pts=0 spn=0\n"
            "  coarse ref=3 pts=1 spn=131072\n"
            "  fine end=1 pts=0 spn=0\n"
            "  fine end=2 pts=45 spn=400\n"
            "  fine end=3 pts=90 spn=900\n"
            "  fine end=4 pts=135 spn=16\n"
            "  fine end=5 pts=180 spn=126976\n"
            "epmap pid=1100 type=3\n"
            "  coarse ref=0 pts=2 spn=5\n"
            "  fine end=0 pts=7 spn=9\n");
  bdtest::removeTree(root);
}
