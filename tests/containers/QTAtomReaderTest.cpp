// Tests: the atom reader's walk, offset tables and parents, and its bounds on damaged sizes and counts.
#include <gtest/gtest.h>

#include <string>

#include "support/containers/MemoryByteStream.h"
#include "support/containers/QTBoxBuilder.h"
#include "videotools/containers/AtomSTCO.h"
#include "videotools/containers/VDFilterQT.h"

namespace {

// Version 0 header with zero times, timescale 600 and duration 1200, padded to the 100-byte body.
std::vector<uint8_t> mvhd() {
  std::vector<uint8_t> body{0, 0, 0, 0};
  putBE(body, 0, 4);
  putBE(body, 0, 4);
  putBE(body, 600, 4);
  putBE(body, 1200, 4);
  body.resize(100, 0);
  return box("mvhd", body);
}

// One chunk offset of 2^32, which needs the 64-bit field of co64.
std::vector<uint8_t> co64Body() {
  std::vector<uint8_t> body = full(0, {1});
  putBE(body, 0x100000000ULL, 8);
  return body;
}

// A sample table with an unknown "zzzz" atom in the middle. The last child is stco with offset 77,
// or co64 when `wide` is set.
std::vector<uint8_t> stbl(bool wideOffsets) {
  return box("stbl", cat({box("stsd", full(0, {0})), box("stts", full(0, {1, 10, 100})), box("zzzz", {1, 2, 3}),
                          box("stsc", full(0, {1, 1, 10, 1})), box("stsz", full(0, {0, 2, 7, 9})),
                          wideOffsets ? box("co64", co64Body()) : box("stco", full(0, {1, 77}))}));
}

// The media handler names "vide", and the data handler inside minf names "alis", ahead of the
// sample table.
std::vector<uint8_t> trak(bool wide) {
  std::vector<uint8_t> tkhd(84, 0);
  return box("trak", cat({box("tkhd", tkhd),
                          box("mdia", cat({mdhd(25, 250), hdlr("mhlr", "vide", "Video"),
                                           box("minf", cat({hdlr("dhlr", "alis", "Data"), stbl(wide)}))}))}));
}

struct Seen {
  std::string type;
  int level;
  uint64_t position;
  uint64_t size;
  bool parsed;
};

// Pulls packets until the reader returns null, recording the level reported right after each one.
std::vector<Seen> walk(VDFilterQT& reader) {
  std::vector<Seen> seen;
  while (VDPacketQT* p = reader.getNextPacket())
    seen.push_back({p->type, reader.getLevel(), p->position, p->size, p->atom != nullptr});
  return seen;
}

}  // namespace

TEST(QTAtomReader, WalksAMovieInFileOrderWithLevels) {
  // A 40-byte body under a 16-byte 64-bit header gives size 56. Since ftyp takes 24 bytes, mdat
  // ends at offset 80.
  std::vector<uint8_t> mdat = box64("mdat", std::vector<uint8_t>(40, 0xAB));
  auto file = cat({box("ftyp", {'q', 't', ' ', ' ', 0x20, 0x05, 0x03, 0, 'q', 't', ' ', ' ', 'i', 's', 'o', 'm'}), mdat,
                   box("moov", cat({mvhd(), trak(false), trak(true)}))});
  MemoryByteStream stream(file);
  VDFilterQT reader(&stream);
  EXPECT_EQ(reader.getLevel(), -1);
  EXPECT_EQ(reader.getParent(-1), nullptr);

  VDPacketQT* ftyp = reader.getNextPacket();
  ASSERT_NE(ftyp, nullptr);
  // The minor-version bytes 0x20 0x05 0x03 0x00 are shown as "2005/3". Two 4-byte brands produce
  // the "2 strings" label.
  EXPECT_STREQ(ftyp->atom->getItem("MinorVersion")->getString(), "2005/3");
  EXPECT_STREQ(ftyp->atom->getItem("CompatibleBrands")->getString(), "2 strings (qt  )");

  int seeksBefore = stream.seeks;
  VDPacketQT* media = reader.getNextPacket();
  EXPECT_STREQ(media->type, "mdat");
  EXPECT_EQ(media->headerSize, 16u);
  EXPECT_EQ(media->size, 56u);
  EXPECT_EQ(media->atom, nullptr);
  // The media data is skipped with one seek and not parsed, so its atom stays null.
  EXPECT_EQ(stream.seeks, seeksBefore + 1);
  EXPECT_EQ(stream.position, 24u + 56u);

  std::vector<Seen> rest = walk(reader);
  std::vector<std::string> types;
  std::vector<int> levels;
  for (auto& s : rest) {
    types.push_back(s.type);
    levels.push_back(s.level);
  }
  std::vector<std::string> oneTrak{"trak", "tkhd", "mdia", "mdhd", "hdlr", "minf", "hdlr", "stbl",
                                   "stsd", "stts", "zzzz", "stsc", "stsz"};
  std::vector<std::string> expected{"moov", "mvhd"};
  for (int t = 0; t < 2; t++) {
    expected.insert(expected.end(), oneTrak.begin(), oneTrak.end());
    expected.push_back(t == 0 ? "stco" : "co64");
  }
  EXPECT_EQ(types, expected);
  // Per track: trak 1, tkhd and mdia 2, mdhd, hdlr and minf 3, the data hdlr and stbl 4, and the
  // six sample-table children 5.
  std::vector<int> trakLevels{1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 5, 5, 5};
  std::vector<int> expectedLevels{0, 1};
  expectedLevels.insert(expectedLevels.end(), trakLevels.begin(), trakLevels.end());
  expectedLevels.insert(expectedLevels.end(), trakLevels.begin(), trakLevels.end());
  EXPECT_EQ(levels, expectedLevels);
  for (auto& s : rest) EXPECT_EQ(s.parsed, s.type != "zzzz") << s.type;
  // The walk ends exactly at the end of the file, with no bytes left unread.
  EXPECT_EQ(stream.position, file.size());
}

TEST(QTAtomReader, OffsetTablesParentsAndTrackType) {
  auto file = box("moov", cat({mvhd(), trak(false), trak(true)}));
  MemoryByteStream stream(file);
  VDFilterQT reader(&stream);
  VDPacketQT* p;
  int traks = 0;
  while ((p = reader.getNextPacket()) != nullptr) {
    std::string type = p->type;
    if (type == "trak") {
      traks++;
      EXPECT_EQ(reader.getLevel(), 1);
      // getParent counts up from the current atom: -1 is the atom itself, 0 its parent and 1 its
      // grandparent. A track under the top-level moov has no grandparent.
      EXPECT_STREQ(reader.getParent(0)->type, "moov");
      EXPECT_EQ(reader.getParent(1), nullptr);
    }
    if (type == "hdlr" && reader.getLevel() == 3) {
      // At the media handler the track type reads 0. At the offset tables, past the data handler,
      // it reads 2.
      EXPECT_EQ(reader.getTrackType(), 0);
    }
    if (type == "stco" || type == "co64") {
      EXPECT_EQ(p->atom->getTableItemCount(), 1);
      uint64_t offset = static_cast<unsigned long long>(*p->atom->getTableItem(0, "Offset"));
      EXPECT_EQ(offset, type == "stco" ? 77u : 0x100000000ULL);
      EXPECT_STREQ(reader.getParent(0)->type, "stbl");
      EXPECT_STREQ(reader.getParent(-1)->type, type.c_str());
      EXPECT_EQ(reader.getTrackType(), 2);
    }
  }
  EXPECT_EQ(traks, 2);
}

TEST(QTAtomReader, SizeZeroEndsTheWalk) {
  // The second atom has size 0, so the walk stops there and the trailing bytes are never read.
  auto file = cat({box("free", {1, 2}), std::vector<uint8_t>{0, 0, 0, 0, 'm', 'd', 'a', 't', 9, 9}});
  MemoryByteStream stream(file);
  VDFilterQT reader(&stream);
  EXPECT_NE(reader.getNextPacket(), nullptr);
  EXPECT_EQ(reader.getNextPacket(), nullptr);
  EXPECT_EQ(reader.getLevel(), 0);
}

TEST(QTAtomReader, ContentsEndingEarlyRaiseAndLeaveTheStack) {
  auto whole = box("moov", mvhd());
  // moov still claims the full size, but mvhd is cut 30 bytes short, so reading mvhd's fields
  // fails.
  whole.resize(whole.size() - 30);
  MemoryByteStream stream(whole);
  VDFilterQT reader(&stream);
  ASSERT_NE(reader.getNextPacket(), nullptr);
  try {
    reader.getNextPacket();
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "File ended premeturely");
  }
  // Level 0 shows that moov stays on the reader's stack after the failure.
  EXPECT_EQ(reader.getLevel(), 0);
}

TEST(QTAtomReader, BadSizesNeverStallOrAllocateTheClaimedSize) {
  // A large size below its own header.
  std::vector<uint8_t> tiny{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0};
  MemoryByteStream stream(tiny);
  VDFilterQT reader(&stream);
  EXPECT_THROW(reader.getNextPacket(), VDException);

  // A known atom claiming 4 GB in a short file.
  std::vector<uint8_t> lying{0xFF, 0xFF, 0xFF, 0xF0, 's', 't', 's', 'd', 0, 0, 0, 0, 0x7F, 0, 0, 0};
  MemoryByteStream lyingStream(lying);
  VDFilterQT lyingReader(&lyingStream);
  EXPECT_THROW(lyingReader.getNextPacket(), VDException);
}

TEST(QTAtomReader, LeafAtomsAreBoundedByTheirSize) {
  // An MP4 handler: pre-defined zero, then a C-string name whose first
  // character would read as a long counted string.
  std::vector<uint8_t> body{0, 0, 0, 0, 0, 0, 0, 0, 'v', 'i', 'd', 'e'};
  body.resize(24, 0);
  // A counted-string reader would take 'V' as a length running past the atom. The next atom
  // parsing as "free" proves the read stayed inside hdlr.
  putText(body, "VideoHandler", 12);
  body.push_back(0);
  auto file = cat({box("hdlr", body), box("free", {})});
  MemoryByteStream stream(file);
  VDFilterQT reader(&stream);
  VDPacketQT* handler = reader.getNextPacket();
  ASSERT_NE(handler, nullptr);
  EXPECT_STREQ(handler->atom->getItem("ComponentSubType")->getString(), "vide");
  EXPECT_EQ(reader.getTrackType(), 0);
  VDPacketQT* next = reader.getNextPacket();
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next->type, "free");
}

TEST(QTAtomReader, VersionOneHeadersReadWideFields) {
  // Version 1 mdhd with 64-bit times, timescale 48000 and a duration of 2^32 that would overflow a
  // 32-bit field.
  auto file = box("mdia", mdhd64(48000, 0x100000000ULL));
  MemoryByteStream stream(file);
  VDFilterQT reader(&stream);
  reader.getNextPacket();
  VDPacketQT* header = reader.getNextPacket();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(static_cast<unsigned int>(*header->atom->getItem("TimeScale")), 48000u);
  EXPECT_DOUBLE_EQ(static_cast<double>(*header->atom->getItem("Duration")), 4294967296.0 / 48000.0);
  EXPECT_EQ(stream.position, file.size());
}

TEST(QTAtomReader, ImaAdpcmDescriptionContinuesIntoItsWaveAtom) {
  std::vector<uint8_t> ms;
  // The atom items BlockAlign, CbSize and SamplesPerSecond checked below are read from this
  // 20-byte little-endian block.
  for (uint8_t b : {0x11, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00,
                    0x02, 0x00, 0xF9, 0x07})
    ms.push_back(b);
  std::vector<uint8_t> msAtom;
  // The atom size is 8 + 20 = 28, and the type is 'm','s',0,0x11.
  putBE(msAtom, 8 + ms.size(), 4);
  msAtom.insert(msAtom.end(), {'m', 's', 0, 0x11});
  msAtom.insert(msAtom.end(), ms.begin(), ms.end());
  // An 8-byte atom with type bytes of zero ends the wave list. Its type shows as an empty string
  // in the walk.
  auto wave = box("wave", cat({box("frma", {'m', 's', 0, 0x11}), msAtom, std::vector<uint8_t>{0, 0, 0, 8, 0, 0, 0, 0}}));
  std::vector<uint8_t> entry;
  // Sample-entry prefix: format, six reserved bytes and data-reference index 1. The
  // sound-description fields follow.
  std::vector<uint8_t> entryBody{'m', 's', 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 1};
  putBE(entryBody, 0, 2);  // version 0
  putBE(entryBody, 0, 2);
  putBE(entryBody, 0, 4);
  putBE(entryBody, 2, 2);
  putBE(entryBody, 16, 2);
  // 0xFFFE is compression id -2 when read as a signed 16-bit value.
  putBE(entryBody, 0xFFFE, 2);
  putBE(entryBody, 0, 2);
  // The sample rate is 44100 in 16.16 fixed point.
  putBE(entryBody, 44100u << 16, 4);
  // The entry size counts its own 4-byte field, the body and the nested wave atom.
  putBE(entry, 4 + entryBody.size() + wave.size(), 4);
  entry.insert(entry.end(), entryBody.begin(), entryBody.end());
  entry.insert(entry.end(), wave.begin(), wave.end());
  std::vector<uint8_t> stsdBody = full(0, {1});
  stsdBody.insert(stsdBody.end(), entry.begin(), entry.end());
  auto file = box("stbl", cat({box("stsd", stsdBody), box("stts", full(0, {0}))}));
  MemoryByteStream stream(file);
  VDFilterQT reader(&stream);
  std::vector<std::string> types;
  std::vector<int> levels;
  VDPacketQT* p;
  while ((p = reader.getNextPacket()) != nullptr) {
    types.push_back(p->type);
    levels.push_back(reader.getLevel());
    if (types.back() == "stsd") {
      EXPECT_EQ(static_cast<int>(*p->atom->getTableItem(0, "CompressionId")), -2);
      EXPECT_FALSE(p->atom->containsTableItem(0, "map"));
    }
    if (p->atom && std::string(p->atom->getDescription()) == "Microsoft IMA ADPCM Format Information") {
      EXPECT_EQ(static_cast<unsigned int>(*p->atom->getItem("BlockAlign")), 2048u);
      EXPECT_EQ(static_cast<unsigned int>(*p->atom->getItem("CbSize")), 2u);
      EXPECT_EQ(static_cast<unsigned int>(*p->atom->getItem("SamplesPerSecond")), 44100u);
    }
  }
  // The reader descends from stsd's entry into wave at level 2 and its children at level 3, then
  // returns to stts at level 1.
  EXPECT_EQ(types, (std::vector<std::string>{"stbl", "stsd", "wave", "frma", std::string("ms\0\x11", 4).c_str(), "", "stts"}));
  EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 3, 3, 3, 1}));
}

// A table's count is checked against the bytes the file holds before anything is allocated for it,
// whatever size its atom claims: a 16-byte stco once asked for 16.7 million entries.
TEST(QTAtomReader, TableCountsAreBoundedByTheFileBeforeAllocating) {
  // type is the table atom. count is the entry count it claims. wideSize selects a 64-bit header
  // claiming 2^62 bytes, instead of a 32-bit 0xFFFFFFF0.
  struct Case {
    const char* type;
    uint64_t count;
    bool wideSize;
  } cases[] = {{"stco", 0x00FFFFFF, false}, {"co64", 0x00FFFFFF, false}, {"stts", 0x00FFFFFF, false},
               {"stsc", 0x00FFFFFF, false}, {"stsd", 0x00FFFFFF, false}, {"stco", 0x7FFFFFFF, true},
               {"co64", 0x7FFFFFFF, true},  {"stsc", 0x7FFFFFFF, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.count));
    std::vector<uint8_t> file;
    if (c.wideSize) {
      putBE(file, 1, 4);
      putText(file, c.type, 4);
      putBE(file, 0x4000000000000000ULL, 8);
    } else {
      putBE(file, 0xFFFFFFF0, 4);
      putText(file, c.type, 4);
    }
    // Only two further values follow the count, so the file holds a tiny fraction of the claimed
    // entries.
    std::vector<uint8_t> body = full(0, {c.count, 1, 2});
    file.insert(file.end(), body.begin(), body.end());
    MemoryByteStream stream(file);
    VDFilterQT reader(&stream);
    try {
      reader.getNextPacket();
      FAIL();
    } catch (const VDException& e) {
      EXPECT_STREQ(e.getText(), "Table entry count exceeds its atom");
    }
  }
  // A sample-size table with per-sample entries, in a 20-byte file.
  std::vector<uint8_t> stsz{0xFF, 0xFF, 0xFF, 0xF0, 's', 't', 's', 'z'};
  // A uniform sample size of 0 means one size entry per sample, and 0x7FFFFFFF of them are
  // claimed.
  std::vector<uint8_t> body = full(0, {0, 0x7FFFFFFF});
  stsz.insert(stsz.end(), body.begin(), body.end());
  MemoryByteStream stream(stsz);
  VDFilterQT reader(&stream);
  EXPECT_THROW(reader.getNextPacket(), VDException);
}
