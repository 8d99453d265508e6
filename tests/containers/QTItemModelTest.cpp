// Tests: how atom items ask for their bytes, decode, convert and print, and bound their tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/containers/QTAtomFeed.h"
#include "videotools/containers/AtomAVCC.h"
#include "videotools/containers/AtomSTSZ.h"
#include "videotools/containers/AtomSTTS.h"
#include "videotools/containers/AtomTimeToSample.h"
#include "videotools/containers/QTDataAVC1.h"
#include "videotools/containers/QTDataCountedString.h"
#include "videotools/containers/QTDataFixedPoint.h"
#include "videotools/containers/QTDataMaskedInt.h"
#include "videotools/containers/QTDataSignedInt.h"
#include "videotools/containers/QTDataTable.h"
#include "videotools/containers/QTDataTime.h"
#include "videotools/containers/QTDataVersion.h"
#include "videotools/core/VDException.h"

namespace {

// An atom declared by the test itself.
class TestAtom : public AtomQT {
 public:
  // The test atom has no parent; list() exposes its item list so each test can declare its own
  // fields.
  TestAtom() : AtomQT(nullptr) {}
  const char* getDescription() override { return "Test"; }
  QTDataList& list() { return items; }
};

// The bytes vector lives only for this call, so the printed text is taken before it goes away.
template <class Item>
std::string printed(Item& item, std::vector<uint8_t> bytes) {
  item.assign(bytes.data());
  return item.getString();
}

}  // namespace

// feedAtom returns the byte counts the atom asks for in turn: 8 covers the two fixed ints (1 + 3
// bytes) and the table's 4-byte count, then 8 for each of the two entries, and 0 once the atom has
// all it wants.
TEST(QTItemModel, RequestsRunsOfFixedItemsThenOneTableEntryAtATime) {
  TestAtom atom;
  atom.list().add(new QTDataInt("One", 1)).add(new QTDataInt("Three", 3));
  atom.list().add(new QTDataTable<AtomTimeToSample>("table", nullptr));
  std::vector<uint8_t> bytes{7, 0, 0, 9};
  putBE(bytes, 2, 4);
  for (int v : {10, 1001, 20, 1002}) putBE(bytes, v, 4);
  EXPECT_EQ(feedAtom(atom, bytes), (std::vector<int>{8, 8, 8, 0}));
  // Bytes 0, 0, 9 after the first byte make "Three" equal to 9, while "One" takes the 7.
  EXPECT_EQ(static_cast<unsigned int>(*atom.getItem("Three")), 9u);
  ASSERT_EQ(atom.getTableItemCount(), 2);
  EXPECT_EQ(static_cast<unsigned int>(*atom.getTableItem(1, "SampleDuration")), 1002u);
  EXPECT_TRUE(atom.containsTableItem(1, "SampleCount"));
  EXPECT_FALSE(atom.containsTableItem(2, "SampleCount"));
  // The table prints one line per entry, each starting with a newline and its index.
  EXPECT_STREQ(atom.getItem("table")->getString(),
               "\n  Item 0 :  SampleCount = 10  SampleDuration = 1001 "
               "\n  Item 1 :  SampleCount = 20  SampleDuration = 1002 ");
}

// The length byte is asked for together with "Before" (3 bytes), then the characters, then
// "After"; with a length of 0 no request is made for characters, giving {3, 2, 0}.
TEST(QTItemModel, CountedStringAsksForItsLengthThenItsCharacters) {
  for (int length : {0, 10}) {
    TestAtom atom;
    atom.list().add(new QTDataInt("Before", 2)).add(new QTDataCountedString("Name")).add(new QTDataInt("After", 2));
    std::vector<uint8_t> bytes{0, 1, static_cast<uint8_t>(length)};
    putText(bytes, "0123456789", length);
    putBE(bytes, 0x1234, 2);
    std::vector<int> expected = length == 0 ? std::vector<int>{3, 2, 0} : std::vector<int>{3, 10, 2, 0};
    EXPECT_EQ(feedAtom(atom, bytes), expected);
    EXPECT_EQ(std::string(atom.getItem("Name")->getString()), std::string("0123456789", length));
    EXPECT_EQ(static_cast<unsigned int>(*atom.getItem("After")), 0x1234u);
  }
}

// A nonzero sample size of 1024 means every sample has that size, so the count of 300 is kept for
// printing only and no entries are read or stored.
TEST(QTItemModel, ConstantSampleSizeTableHoldsNoEntries) {
  AtomSTSZ atom(nullptr);
  std::vector<uint8_t> bytes{0, 0, 0, 0};
  putBE(bytes, 1024, 4);
  putBE(bytes, 300, 4);
  feedAtom(atom, bytes);
  EXPECT_TRUE(atom.isConstantSampleSize());
  EXPECT_EQ(atom.getConstantSampleSize(), 1024u);
  EXPECT_EQ(atom.getSampleSizeCount(), 0);
  EXPECT_EQ(atom.getTableItemCount(), 0);
  EXPECT_STREQ(atom.getItem("table")->getString(), "Table: SampleSize = 1024, NumEntries = 300");

  AtomSTSZ listed(nullptr);
  std::vector<uint8_t> more{0, 0, 0, 0, 0, 0, 0, 0};
  putBE(more, 3, 4);
  for (int v : {5, 6, 7}) putBE(more, v, 4);
  // With sample size 0, the first 12 bytes cover version and flags, size and count, then each
  // 4-byte size is asked for alone.
  EXPECT_EQ(feedAtom(listed, more), (std::vector<int>{12, 4, 4, 4, 0}));
  EXPECT_FALSE(listed.isConstantSampleSize());
  ASSERT_EQ(listed.getSampleSizeCount(), 3);
  EXPECT_EQ(listed.getSampleSize(2), 7u);
}

// Four bytes read as 16.16 fixed point: 0x0780 is 1920 and 0x8000 adds one half, giving 1.50; two
// bytes read as 8.8, so 1 and 0x40 give 1.25; printing keeps two decimals.
TEST(QTItemModel, NumberKindsDecodeAndPrint) {
  QTDataFixedPoint fixed("f", 4);
  EXPECT_EQ(printed(fixed, {0x07, 0x80, 0, 0}), "1920.00");
  EXPECT_DOUBLE_EQ(static_cast<double>(fixed), 1920.0);
  EXPECT_EQ(printed(fixed, {0, 1, 0x80, 0}), "1.50");
  QTDataFixedPoint small("f", 2);
  EXPECT_EQ(printed(small, {1, 0x40}), "1.25");

  // 0xFFFE read signed is -2, and the 64-bit unsigned conversion carries the sign extension; the
  // same bytes read unsigned are 65534.
  QTDataSignedInt negative("s", 2);
  EXPECT_EQ(printed(negative, {0xFF, 0xFE}), "-2");
  EXPECT_EQ(static_cast<int>(negative), -2);
  EXPECT_EQ(static_cast<unsigned long long>(negative), static_cast<unsigned long long>(-2LL));
  QTDataInt plain("u", 2);
  EXPECT_EQ(printed(plain, {0xFF, 0xFE}), "65534");
  EXPECT_EQ(static_cast<unsigned int>(plain), 65534u);

  QTDataVersion version("v");
  // The first two bytes print as their hex digits (0x20 0x05 as 2005), then the third after the
  // slash.
  EXPECT_EQ(printed(version, {0x20, 0x05, 0x03, 0x00}), "2005/3");
  // The results match shifting the byte right by the third argument: 0xFF >> 6 is 3, and shifting
  // out all 8 bits leaves 0.
  QTDataMaskedInt masked("m", 1, 6);
  EXPECT_EQ(printed(masked, {0xFF}), "3");
  QTDataMaskedInt none("m", 1, 8);
  EXPECT_EQ(printed(none, {0xFF}), "0");
}

// A conversion an item does not offer throws VDException naming the operator; the counted string's
// unsigned int conversion reports the UINT_64 operator.
TEST(QTItemModel, UnofferedConversionsRaise) {
  QTDataInt plain("u", 4);
  EXPECT_THROW(static_cast<void>(static_cast<int>(plain)), VDException);
  try {
    static_cast<void>(static_cast<long long>(plain));
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "INT_64 operator Not Implemented");
  }
  QTDataCountedString text("t");
  try {
    static_cast<void>(static_cast<unsigned int>(text));
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "UINT_64 operator Not Implemented");
  }
  try {
    plain.getTableItem(0);
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "getTableItem::Not Implemented");
  }
  // getItem throws for an unknown name, while getValue on the list answers 0 for it.
  TestAtom atom;
  try {
    atom.getItem("Missing");
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "QTDataList: No Such Item - Missing");
  }
  EXPECT_EQ(atom.getItems().getValue("Missing"), 0u);
}

// QuickTime times count seconds from 1904; 2082844800 seconds reach the Unix epoch, so in UTC the
// value prints as the start of 1970; TZ is forced to UTC and then restored, so the result does not
// depend on the host's zone.
TEST(QTItemModel, TimePrintsLocalTimeOfTheEpoch) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  QTDataTime time("t");
  std::vector<uint8_t> bytes;
  putBE(bytes, 2082844800u, 4);
  EXPECT_EQ(printed(time, bytes), "Thu Jan  1 00:00:00 1970");
  // The 8-byte form reads a 64-bit count; one day (86400 s) later prints as the next day.
  QTDataTime wide("t", 8);
  std::vector<uint8_t> wideBytes;
  putBE(wideBytes, 2082844800ULL + 86400, 8);
  EXPECT_EQ(printed(wide, wideBytes), "Fri Jan  2 00:00:00 1970");
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// Forty entries would print far more than this; the dump stops at a fixed 199 characters that
// begin with the first entry's line.
TEST(QTItemModel, LongTableDumpKeepsOnlyItsHead) {
  AtomSTTS atom(nullptr);
  std::vector<uint8_t> bytes{0, 0, 0, 0};
  putBE(bytes, 40, 4);
  for (int i = 0; i < 40; i++) {
    putBE(bytes, 1, 4);
    putBE(bytes, 1000 + i, 4);
  }
  feedAtom(atom, bytes);
  std::string dump = atom.getItem("table")->getString();
  EXPECT_EQ(dump.size(), 199u);
  EXPECT_EQ(dump.substr(0, 12), "\n  Item 0 : ");
}

// A count of 0x7FFFFFFF entries cannot fit in the 8 bytes of entries that follow, so the atom
// raises before reserving space for them; an all-ones count with no entries at all also raises.
TEST(QTItemModel, TableCountBeyondItsAtomIsRefusedBeforeAllocating) {
  AtomSTTS atom(nullptr);
  std::vector<uint8_t> bytes{0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 1};
  try {
    feedAtom(atom, bytes);
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "Table entry count exceeds its atom");
  }
  AtomSTTS huge(nullptr);
  std::vector<uint8_t> wide{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_THROW(feedAtom(huge, wide, false), VDException);
}

TEST(QTItemModel, AvcMapFindsItsBoxesAnywhere) {
  // Version 1, profile 0x4D, compatibility 0x40, level 0x29, 0xFF (length size minus one is 3),
  // 0xE1 (one SPS), then a 4-byte SPS, one PPS of 2 bytes.
  std::vector<uint8_t> avcc{1, 0x4D, 0x40, 0x29, 0xFF, 0xE1, 0, 4, 0x67, 0x4D, 0x40, 0x29, 1, 0, 2, 0x68, 0xEE};
  std::vector<uint8_t> map;
  // The box size counts its 8-byte header: 8 + 17 = 25.
  putBE(map, 8 + avcc.size(), 4);
  putText(map, "avcC", 4);
  map.insert(map.end(), avcc.begin(), avcc.end());
  QTDataAVC1 item("map", static_cast<int>(map.size()));
  item.assign(map.data());
  EXPECT_TRUE(item.containsMapItem("avcC"));
  EXPECT_FALSE(item.containsMapItem("pasp"));
  EXPECT_EQ(item.getMapItem("pasp"), nullptr);
  AtomQT* config = item.getMapItem("avcC");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(static_cast<unsigned int>(*config->getItem("lengthSizeMinusOne")), 3u);
  EXPECT_EQ(static_cast<unsigned int>(*config->getItem("NumOfSequenceParameterSets")), 1u);
  auto* sps = dynamic_cast<QTDataBinary*>(config->getItem("sps"));
  ASSERT_NE(sps, nullptr);
  EXPECT_EQ(sps->getDataSize(), 4);
  EXPECT_EQ(sps->getData()[0], 0x67);
  auto* pps = dynamic_cast<QTDataBinary*>(config->getItem("pps"));
  EXPECT_EQ(pps->getDataSize(), 2);
  EXPECT_EQ(pps->getData()[1], 0xEE);

  // An SPS length running past the box is refused, not allocated.
  std::vector<uint8_t> bad = map;
  // Index 14 is the high byte of the SPS length, making it 0xFF04, far beyond the 25-byte box.
  bad[8 + 6] = 0xFF;
  QTDataAVC1 broken("map", static_cast<int>(bad.size()));
  EXPECT_THROW(broken.assign(bad.data()), VDException);
}
