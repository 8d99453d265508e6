// Tests: the extension-data block and the maker's typed payloads, their layouts and round trips.
#include <gtest/gtest.h>

#include <cstring>

#include "BDTestSupport.h"
#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/ClipInfoExtension.h"
#include "videotools/bd/IndexExtension.h"
#include "videotools/bd/PlayListExtension.h"
#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Big-endian readers. The caller keeps 4 or 2 bytes available at p.
uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A payload with no data gives an empty vector rather than a range built from null.
Bytes payloadBytes(BDExtData& payload) {
  const int n = payload.getDataLength();
  const unsigned char* p = payload.getData();
  return p ? Bytes(p, p + n) : Bytes();
}

// Serialises only the extension-data block of file, through a writer created with 1000 bytes.
Bytes writeBlock(BDBaseFile& file) {
  VDBufferedWriter writer(1000);
  writeExtensionData(writer, file);
  return Bytes(writer.buffer, writer.buffer + writer.getSize());
}

// sink may be null. The parser reads exactly the given bytes, so an entry pointing past them is
// refused.
BDBaseFile readBlock(const Bytes& bytes, bdtest::LineLogger* sink = nullptr) {
  DoLog logging(sink);
  BDBaseFile file("TEST", "0100");
  VDParser parser(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
  readExtensionData(&logging, file, parser);
  return file;
}

// Counting bytes starting at first and wrapping modulo 256, so a misplaced slice is easy to see.
Bytes rawBytes(int n, unsigned char first) {
  Bytes bytes(n);
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}

}  // namespace

TEST(ExtensionBlock, LaysOutEntriesAndPayloads) {
  bdtest::QuietGlobalLog quiet;
  BDBaseFile empty("TEST", "0100");
  // An empty block is only its zero length.
  EXPECT_EQ(writeBlock(empty), (Bytes{0, 0, 0, 0}));

  BDBaseFile file("TEST", "0100");
  ClipInfoExtension clex;  // 70 bytes
  file.addExtension(0x1000, 0x0100, &clex);
  const Bytes raw = rawBytes(330, 0x10);
  file.addExtension(0x2000, 0x0007, static_cast<int>(raw.size()), raw.data());
  const Bytes block = writeBlock(file);
  // 436 = 4 + 432. The 432 bytes cover 32 bytes of head, 70 bytes of CLEX and 330 raw bytes.
  ASSERT_EQ(block.size(), 436u);
  EXPECT_EQ(be32(&block[0]), 432u);
  // Addresses are counted from the block start: 36 = 12 + 2 × 12 entries of twelve bytes, and the
  // second payload follows at 36 + 70 = 106.
  EXPECT_EQ(be32(&block[4]), 36u);
  // The entry count is the low byte of the word at 8.
  EXPECT_EQ(block[11], 2);
  EXPECT_EQ(be16(&block[12]), 0x1000);
  EXPECT_EQ(be16(&block[14]), 0x0100);
  EXPECT_EQ(be32(&block[16]), 36u);
  EXPECT_EQ(be32(&block[20]), 70u);
  EXPECT_EQ(be16(&block[24]), 0x2000);
  EXPECT_EQ(be16(&block[26]), 0x0007);
  EXPECT_EQ(be32(&block[28]), 106u);
  EXPECT_EQ(be32(&block[32]), 330u);
  EXPECT_EQ(std::memcmp(&block[36], "CLEX", 4), 0);
  EXPECT_EQ(Bytes(block.begin() + 106, block.end()), raw);

  bdtest::LineLogger sink;
  BDBaseFile back = readBlock(block, &sink);
  ASSERT_EQ(back.extensions.size(), 2u);
  EXPECT_NE(dynamic_cast<ClipInfoExtension*>(back.extensions[0].getPayload()), nullptr);
  // Writing the parsed block again gives identical bytes, with the typed payload rebuilt from its
  // fields.
  EXPECT_EQ(writeBlock(back), block);
  // The log shows identifiers in decimal: 4096 is 0x1000 and 256 is 0x0100.
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "BDMV read::blkExtension length = 432",
                            "BDMV read::Extension type=4096 version=256 address=36 length=70",
                            "BDMV read::Extension type=8192 version=7 address=106 length=330",
                        }));
}

TEST(ExtensionBlock, EmptyBlocksAddNothing) {
  bdtest::QuietGlobalLog quiet;
  bdtest::LineLogger sink;
  EXPECT_TRUE(readBlock(Bytes{0, 0, 0, 0}, &sink).extensions.empty());
  EXPECT_EQ(sink.lines, std::vector<std::string>{"BDMV read::blkExtension length = 0"});
  // A non-zero length with an entry count of 0 also yields no extensions.
  EXPECT_TRUE(readBlock(Bytes{0, 0, 0, 8, 0, 0, 0, 12, 0, 0, 0, 0}).extensions.empty());
}

TEST(ExtensionBlock, EntriesOutsideTheBytesAreRefused) {
  BDBaseFile file("TEST", "0100");
  const Bytes raw = rawBytes(20, 1);
  file.addExtension(0x2000, 1, static_cast<int>(raw.size()), raw.data());
  const Bytes good = writeBlock(file);
  Bytes longer = good;
  // Byte 23 is the low byte of the first entry's length, which turns 20 into 21.
  longer[23] = 21;  // length one past the end
  Bytes far = good;
  // Byte 16 is the high byte of the first entry's address, which turns 36 into 0x7F000024.
  far[16] = 0x7F;  // address far past the end
  for (const Bytes& bad : {longer, far}) {
    try {
      readBlock(bad);
      ADD_FAILURE() << "accepted";
    } catch (const VDException& e) {
      EXPECT_STREQ(e.getText(), "Extension data outside the file");
    }
  }
  // Entries longer than 5,000 bytes are read whole.
  BDBaseFile large("TEST", "0100");
  const Bytes big = rawBytes(6000, 3);
  large.addExtension(0x2000, 2, static_cast<int>(big.size()), big.data());
  // A 6000-byte payload must come back whole after being written and read again.
  BDBaseFile back = readBlock(writeBlock(large));
  EXPECT_EQ(payloadBytes(*back.extensions[0].getPayload()), big);
}

// Only the pair 0x1000/0x0100 together with the IDEX tag gives a typed IndexExtension. A different
// identifier or tag leaves the bytes raw and unchanged.
TEST(ExtensionPayloads, FactoryChoosesByIdentifiersAndTag) {
  IndexExtension idex;
  const Bytes idexBytes = payloadBytes(idex);
  Bytes other = idexBytes;
  std::memcpy(other.data(), "XDEX", 4);
  struct Case {
    int id1, id2;
    const Bytes* bytes;
    bool typed;
  } cases[] = {
      {0x1000, 0x0100, &idexBytes, true},
      {0x1000, 0x0200, &idexBytes, false},
      {0x2000, 0x0100, &idexBytes, false},
      {0x1000, 0x0100, &other, false},
  };
  for (const Case& c : cases) {
    BDExtension entry(c.id1, c.id2, static_cast<int>(c.bytes->size()), c.bytes->data());
    BDExtData* payload = entry.getPayload();
    EXPECT_EQ(dynamic_cast<IndexExtension*>(payload) != nullptr, c.typed) << std::hex << c.id1 << " " << c.id2;
    if (!c.typed) {
      EXPECT_EQ(payloadBytes(*payload), *c.bytes);
    }
  }
  // A length without bytes holds nothing, so nothing can be written from null.
  BDExtension none(0x2000, 1, 12, nullptr);
  EXPECT_EQ(none.getPayload()->getDataLength(), 0);
  EXPECT_EQ(none.getPayload()->getData(), nullptr);
  // A maker tag whose payload is too short to parse stays raw, byte for byte.
  const Bytes stub = {'P', 'L', 'E', 'X', 1, 2, 3};
  BDExtension entry(0x1000, 0x0100, static_cast<int>(stub.size()), stub.data());
  EXPECT_EQ(dynamic_cast<PlayListExtension*>(entry.getPayload()), nullptr);
  EXPECT_EQ(payloadBytes(*entry.getPayload()), stub);
}

TEST(ExtensionPayloads, MakerPayloadsHaveTheirLayouts) {
  IndexExtension idex;
  idex.is50 = 1;
  idex.addPlayListPair(1, 1, 0);
  idex.addPlayListPair(12, 1, 1);
  const Bytes i = payloadBytes(idex);
  // 392 bytes in all, which includes two ten-byte play-list pair rows at 372 and 382.
  ASSERT_EQ(i.size(), 358u + 6 + 6 + 2 + 20);
  EXPECT_EQ(std::memcmp(i.data(), "IDEX", 4), 0);
  EXPECT_EQ(be32(&i[8]), 354u);
  EXPECT_EQ(be32(&i[12]), 0u);
  EXPECT_EQ(be32(&i[40]), 310u);
  EXPECT_EQ(be16(&i[44]), 666);
  EXPECT_EQ(be16(&i[46]), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&i[48])), "Velmonte Quintara");
  // Only is50 is set, giving bit 0x0004.
  EXPECT_EQ(be16(&i[80]), 0x0004);  // is60, is50, is24, write protect in the low four bits
  EXPECT_EQ(be16(&i[82]), 0xFFFF);
  EXPECT_EQ(i[93], 0x90);
  // The section at 354 has length 34, and 354 + 4 + 34 = 392 is the end of the payload.
  EXPECT_EQ(be32(&i[354]), 34u);
  EXPECT_EQ(be32(&i[358]), 2u);
  EXPECT_EQ(be16(&i[370]), 2);
  // Each pair row holds the five-digit play list name, the attribute byte and then the title id,
  // which is 0 here and 1 in the next row.
  EXPECT_EQ(std::memcmp(&i[372], "00001\x01\0\0\0\0", 10), 0);
  EXPECT_EQ(std::memcmp(&i[382], "00012\x01\0\0\0\x01", 10), 0);

  PlayListMarkExtension mark;
  const Bytes m = payloadBytes(mark);
  ASSERT_EQ(m.size(), 66u);
  // A new mark ends with FF FF FF FF 00 00.
  EXPECT_EQ(Bytes(m.end() - 6, m.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  PlayListExtension plex;
  mark.pulldown = 1;
  // Built bytes are kept until cleared, so without clearData the mark would still carry pulldown
  // 0.
  mark.clearData();
  plex.addMark(mark);
  const Bytes p = payloadBytes(plex);
  ASSERT_EQ(p.size(), 330u + 66);
  EXPECT_EQ(be32(&p[8]), 324u);
  EXPECT_EQ(be32(&p[40]), 280u);
  // 324 + 4 + 68 = 396 = 330 + 66, so the section at 324 holds the count and the one 66-byte mark.
  EXPECT_EQ(be32(&p[324]), 68u);
  EXPECT_EQ(be16(&p[328]), 1);
  EXPECT_EQ(be32(&p[334]), 2u);  // pulldown above the write-protect bit

  ClipInfoExtension clex;
  clex.nStreamPID = 0x1011;
  clex.setHorizontalSize(1440);
  clex.profile_idc = 100;
  clex.constraint_flag[1] = 1;
  clex.level_idc = 40;
  const Bytes c = payloadBytes(clex);
  // Width 1440 is stored as code 2 at byte 44. constraint_flag[1] appears as 0x40 at byte 62,
  // level 40 at byte 63 and the PID 0x1011 at bytes 56 and 57.
  EXPECT_EQ(c, (Bytes{'C', 'L', 'E', 'X', 0, 0, 0, 0, 0, 0, 0, 48, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
                      0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,  0,    0,    0,    0,    0, 0, 0, 4, 2, 0x9A, 0, 1,
                      0,   0,   0,   18,  0, 1, 1, 0, 0x10, 0x11, 11, 0x1B, 2, 100, 0x40, 40, 0, 0, 0, 0, 0, 0}));
}

TEST(ExtensionPayloads, TypedPayloadsRoundTripThroughTheirFields) {
  IndexExtension idex;
  idex.is24 = 1;
  idex.writeProtectFlag = 1;
  idex.timezone = 0x12;
  idex.avchdNameLength = 3;
  std::memcpy(idex.avchdName, "abc", 3);
  idex.nameList1 = {"AB", "CDEFG"};
  idex.addPlayListPair(3, 2, 7);
  const Bytes i = payloadBytes(idex);
  BDExtension entry(0x1000, 0x0100, static_cast<int>(i.size()), i.data());
  auto* back = dynamic_cast<IndexExtension*>(entry.getPayload());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nameList1, (std::vector<std::string>{"AB", "CDEFG"}));
  ASSERT_EQ(back->playListPairs.size(), 1u);
  EXPECT_STREQ(back->playListPairs[0].filename, "00003");
  EXPECT_EQ(back->playListPairs[0].attr, 2);
  EXPECT_EQ(back->playListPairs[0].title_id, 7);
  // Rebuilding from the parsed fields gives the original bytes again.
  EXPECT_EQ(payloadBytes(*back), i);

  PlayListExtension plex;
  PlayListMarkExtension mark;
  mark.markWriteProtect = 1;
  mark.markData[15] = 0xEE;
  plex.addMark(mark);
  // Marks are added by value, so the same mark can be added twice.
  plex.addMark(mark);
  const Bytes p = payloadBytes(plex);
  BDExtension plexEntry(0x1000, 0x0100, static_cast<int>(p.size()), p.data());
  auto* plexBack = dynamic_cast<PlayListExtension*>(plexEntry.getPayload());
  ASSERT_NE(plexBack, nullptr);
  ASSERT_EQ(plexBack->marks.size(), 2u);
  EXPECT_EQ(plexBack->marks[1].markData[15], 0xEE);
  EXPECT_EQ(payloadBytes(*plexBack), p);

  // Reserved bits and a second block come back as zeros.
  Bytes noisy = i;
  noisy[5] = 0x55;   // reserved in the head
  noisy[80] |= 0x80; // reserved bits before the flags
  BDExtension cleaned(0x1000, 0x0100, static_cast<int>(noisy.size()), noisy.data());
  // Parsing keeps only the fields, so reserved bits written into the input are rebuilt as zeros.
  EXPECT_EQ(payloadBytes(*cleaned.getPayload()), i);
}

TEST(ExtensionPayloads, AttachingCopiesThroughBytes) {
  BDBaseFile file("TEST", "0100");
  ClipInfoExtension clex;
  clex.level_idc = 41;
  file.addExtension(0x1000, 0x0100, &clex);
  clex.level_idc = 30;  // after attaching: not in the file
  auto* stored = dynamic_cast<ClipInfoExtension*>(file.extensions[0].getPayload());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->level_idc, 41);
  // Copying a file copies its payloads: the copy has its own payload object with the same bytes.
  BDBaseFile copy = file;
  EXPECT_NE(copy.extensions[0].getPayload(), file.extensions[0].getPayload());
  EXPECT_EQ(payloadBytes(*copy.extensions[0].getPayload()), payloadBytes(*stored));
  // Built bytes stay until cleared.
  stored->level_idc = 50;
  // Byte 63 is level_idc. It keeps 41 until clearData makes the next call rebuild the bytes.
  EXPECT_EQ(payloadBytes(*stored)[63], 41);
  stored->clearData();
  EXPECT_EQ(payloadBytes(*stored)[63], 50);
}

TEST(ExtensionPayloads, SettersAndLogLines) {
  ClipInfoExtension clex;
  // 640 is not among the other listed widths and gets the same code as 1920.
  for (auto [width, code] : std::vector<std::pair<int, int>>{{720, 4}, {1280, 3}, {1440, 2}, {1920, 1}, {640, 1}}) {
    clex.setHorizontalSize(width);
    EXPECT_EQ(clex.horizontalSize, code) << width;
  }
  PlayListMarkExtension mark;
  struct Case {
    double rate;
    bool interlaced;
    int pulldown;
  } cases[] = {{24.0, false, 0}, {23.976, false, 1}, {29.97, false, 1}, {29.97, true, 0}, {24.0, true, 0}};
  for (const Case& c : cases) {
    mark.setPulldown(c.rate, 1920, c.interlaced);
    EXPECT_EQ(mark.pulldown, c.pulldown) << c.rate << " " << c.interlaced;
  }

  bdtest::QuietGlobalLog quiet;
  bdtest::LineLogger sink;
  DoLog logging(&sink);
  BDBaseFile file("TEST", "0100");
  const Bytes seventeen = rawBytes(17, 0xF0);
  const Bytes sixteen = rawBytes(16, 0);
  file.addExtension(0x2000, 1, static_cast<int>(seventeen.size()), seventeen.data());
  file.addExtension(0x2000, 2, static_cast<int>(sixteen.size()), sixteen.data());
  // Data is logged sixteen bytes per row and always ends with one more row: 17 bytes give a row of
  // 16 and a row of 1, and exactly 16 bytes give a full row followed by "DATA {}".
  logExtensions(&logging, file);
  const std::string row0 =
      "      DATA {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, }";
  const std::string row1 =
      "      DATA {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, }";
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"  Extension Count = 2", "    Extension[0]: type(0x2000),  version(1)",
                                                  row0, "      DATA {0x00, }",
                                                  "    Extension[1]: type(0x2000),  version(2)", row1,
                                                  "      DATA {}"}));

  sink.lines.clear();
  clex.constraint_flag[2] = 1;
  clex.logDetails(&logging);
  // ClipInfoExtension logs ten lines. The fourth shows the horizontal size code in hex, and the
  // ninth shows the flag set just above.
  EXPECT_EQ(sink.lines.size(), 10u);
  EXPECT_EQ(sink.lines[3], "      horizontalSize = 0x1");
  EXPECT_EQ(sink.lines[8], "      constraint_flag[2] = 1");
  sink.lines.clear();
  IndexExtension idex;
  idex.addPlayListPair(2, 1, 1);
  // The maker data, timezone and character set lines show the defaults of a new IndexExtension.
  // The last line is the only play-list pair.
  idex.logDetails(&logging);
  EXPECT_EQ(sink.lines[2], "      makerData = Velmonte Quintara");
  EXPECT_EQ(sink.lines[8], "      timezone = 0x0");
  EXPECT_EQ(sink.lines[9], "      avchdCharSet = 0x90");
  EXPECT_EQ(sink.lines.back(), "      PlayListPair[0] : (filename=00002, attr=1, title_id=1");
}
