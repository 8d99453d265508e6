// Tests task parameters: kinds, merges, size estimates and record round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTaskParams.h"

namespace {

// Sizes the buffer by the estimate, then trims it to the byte count that serialise returns.
std::vector<uint8_t> serialised(const OrraTaskParams& p) {
  std::vector<uint8_t> out(p.getSerialisedSize());
  out.resize(p.serialise(out.data(), out.size()));
  return out;
}

// Returns the error message when serialising into a buffer of the estimated size throws, and an
// empty string when it succeeds.
std::string refusal(const OrraTaskParams& p) {
  std::vector<uint8_t> out(p.getSerialisedSize());
  try {
    p.serialise(out.data(), out.size());
  } catch (const OrraException& e) {
    return e.message();
  }
  return "";
}

// Each setter keeps its own rule: a second setString is ignored, setInt overwrites, and a pointer
// is stored but never counts as an existing parameter.
TEST(TaskParams, KindsAreSeparateAndSettersFollowTheirRules) {
  OrraTaskParams p;
  p.setString("a", "first");
  p.setString("a", "second");
  EXPECT_EQ(p.getString("a"), "first");  // a string is never replaced
  p.setInt("a", 1);
  p.setInt("a", 2);
  EXPECT_EQ(p.getInt("a"), 2);
  EXPECT_TRUE(p.exists("a"));

  int target = 0;
  p.setPointer("objc", &target);
  EXPECT_FALSE(p.exists("objc"));  // pointers are not parameters of the wire
  EXPECT_EQ(p.getPointer("objc"), &target);

  EXPECT_EQ(p.getStructureData("none"), nullptr);
  EXPECT_EQ(p.getStructureSize("none"), 0);
  EXPECT_EQ(p.getString("none"), "");
  EXPECT_EQ(p.getInt("none"), 0);
  EXPECT_EQ(p.getDouble("none"), 0.0);
  EXPECT_FALSE(p.exists("none"));  // getters create nothing
  EXPECT_EQ(p.describe(), "Not Implemented");
}

TEST(TaskParams, SizeEstimateGrowsByEachRecordAndMore) {
  OrraTaskParams p;
  p.setString("n", "abc");
  // A record is a kind byte, a name-length byte and a 2-byte value length, followed by the name
  // and the value: 4 + "n" with its NUL (2) + "abc" with its NUL (4) = 10.
  EXPECT_EQ(p.getSerialisedSize(), 10u);
  p.setString("n", "ignored");  // counted although ignored
  // The ignored value still adds its full record: 4 + 2 + 8 = 14, giving 24.
  EXPECT_EQ(p.getSerialisedSize(), 24u);
  p.setInt("i", 1);
  p.setDouble("d", 1);
  p.setStructure("s", 3, "xyz");
  p.setPointer("p", nullptr);
  // The int, double and structure records would take 10, 14 and 9 bytes, and each is estimated one
  // byte more (11, 15 and 10); the pointer adds nothing.
  EXPECT_EQ(p.getSerialisedSize(), 24u + 11 + 15 + 10);
}

// Merging keeps own's existing int, takes ints, strings and the pointer it lacks, and replaces its
// structure with other's.
TEST(TaskParams, MergeKeepsOwnValuesButTakesStructures) {
  OrraTaskParams own, other;
  own.setInt("orraMediaId", 2);
  own.setStructure("__videoinfo", 8, "12345678");
  other.setInt("orraMediaId", 1);
  other.setInt("__imagecount", 7);
  other.setString("__filename", "/a.mts");
  other.setStructure("__videoinfo", 4, "abcd");
  other.setPointer("objc", &own);
  own.merge(other);
  EXPECT_EQ(own.getInt("orraMediaId"), 2);
  EXPECT_EQ(own.getInt("__imagecount"), 7);
  EXPECT_EQ(own.getString("__filename"), "/a.mts");
  ASSERT_EQ(own.getStructureSize("__videoinfo"), 4);
  EXPECT_EQ(std::memcmp(own.getStructureData("__videoinfo"), "abcd", 4), 0);
  EXPECT_EQ(own.getPointer("objc"), &own);
}

TEST(TaskParams, RecordsRoundTripEveryKindInWireOrder) {
  OrraTaskParams p;
  p.setString("__imagename", "/tmp/strip");
  p.setInt("__width", 160);
  p.setInt("__count", -3);
  p.setDouble("ratio", 0.1 + 0.2);  // not exactly representable in decimal
  p.setStructure("blob", 3, "\0\1\2");
  p.setPointer("objc", &p);
  // The pointer writes no record, which is why it reads back as null below.
  std::vector<uint8_t> bytes = serialised(p);

  // First record: the int "__count" (ints by name, before doubles and strings).
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(bytes[0], PARAM_INT);
  // The name length counts the NUL: "__count" is 7 characters plus 1.
  EXPECT_EQ(bytes[1], 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[2]), "__count");
  uint16_t len;
  // The 2-byte value length follows the 2-byte record head and the 8 name bytes.
  std::memcpy(&len, &bytes[10], 2);
  EXPECT_EQ(len, 4);
  // Each record is its 4 head bytes, its name with NUL and its value: the two ints, then the
  // double "ratio", the string "__imagename" with its NUL, and the 3-byte structure "blob".
  EXPECT_EQ(bytes.size(), (4u + 8 + 4) + (4 + 8 + 4) + (4 + 6 + 8) + (4 + 12 + 11) + (4 + 5 + 3));
  EXPECT_LE(bytes.size(), p.getSerialisedSize());

  OrraTaskParams back;
  back.deserialise(bytes.data(), bytes.size());
  EXPECT_EQ(back.getInt("__width"), 160);
  EXPECT_EQ(back.getInt("__count"), -3);
  EXPECT_EQ(back.getDouble("ratio"), 0.1 + 0.2);
  EXPECT_EQ(back.getString("__imagename"), "/tmp/strip");
  ASSERT_EQ(back.getStructureSize("blob"), 3);
  EXPECT_EQ(std::memcmp(back.getStructureData("blob"), "\0\1\2", 3), 0);
  EXPECT_EQ(back.getPointer("objc"), nullptr);
  EXPECT_GE(back.getSerialisedSize(), bytes.size());
  // Serialising the read-back set reproduces the same bytes, order included.
  EXPECT_EQ(serialised(back), bytes);
}

// Merged sets of random records, with names that may repeat across kinds and across both sets,
// must always fit a buffer of exactly the estimated size.
TEST(TaskParams, EstimateNeverFallsBelowTheRecords) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    OrraTaskParams p, other;
    for (int i = 0; i < 20; ++i) {
      std::string name(1 + rng() % 40, static_cast<char>('a' + rng() % 26));
      OrraTaskParams& target = rng() % 3 ? p : other;
      switch (rng() % 4) {
        case 0: target.setInt(name.c_str(), static_cast<int>(rng())); break;
        case 1: target.setDouble(name.c_str(), rng() / 3.0); break;
        case 2: target.setString(name.c_str(), std::string(rng() % 100, 'x').c_str()); break;
        default: target.setStructure(name.c_str(), static_cast<int>(rng() % 100), nullptr); break;
      }
    }
    p.merge(other);
    std::vector<uint8_t> out(p.getSerialisedSize());
    EXPECT_NO_THROW(p.serialise(out.data(), out.size()));
  }
}

TEST(TaskParams, WhatARecordCannotCarryIsRefusedNotCut) {
  struct Case {
    const char* what;
    std::function<void(OrraTaskParams&)> set;
    const char* error;
  };
  // The name-length byte holds the name and its NUL, so 254 characters is the longest a record can
  // carry.
  const std::string name254(254, 'n'), name255(255, 'n');
  const std::vector<uint8_t> big(65536, 1);
  // Texts are limited to 65534 bytes so that, with the NUL, they fit the 2-byte length; structures
  // carry no NUL, so 65535 bytes still fit.
  const Case cases[] = {
      {"254-byte name", [&](OrraTaskParams& p) { p.setInt(name254.c_str(), 1); }, ""},
      {"255-byte name", [&](OrraTaskParams& p) { p.setInt(name255.c_str(), 1); }, "Parameter name too long"},
      {"65534-byte text", [&](OrraTaskParams& p) { p.setString("s", std::string(65534, 'x').c_str()); }, ""},
      {"65535-byte text", [&](OrraTaskParams& p) { p.setString("s", std::string(65535, 'x').c_str()); },
       "Parameter value too long"},
      {"65535-byte structure", [&](OrraTaskParams& p) { p.setStructure("s", 65535, big.data()); }, ""},
      {"65536-byte structure", [&](OrraTaskParams& p) { p.setStructure("s", 65536, big.data()); },
       "Parameter value too long"},
  };
  for (const Case& c : cases) {
    OrraTaskParams p;
    c.set(p);
    EXPECT_EQ(refusal(p), c.error) << c.what;
  }

  OrraTaskParams p;
  p.setInt("x", 1);
  // The int record for "x" needs 10 bytes, so an 8-byte buffer must be refused rather than
  // overrun.
  uint8_t small[8];
  try {
    p.serialise(small, sizeof small);
    ADD_FAILURE() << "a record past the buffer was written";
  } catch (const OrraException& e) {
    EXPECT_EQ(e.message(), "Parameter records too large");
  }
}

TEST(TaskParams, DamagedRecordsAreReadUpToTheDamage) {
  OrraTaskParams p;
  p.setInt("a", 1);
  p.setInt("b", 2);
  // Each record is 4 + 2 + 4 bytes, so "a" ends at byte 10 and "b" at byte 20.
  std::vector<uint8_t> bytes = serialised(p);  // two 10-byte records

  // Every cut length is tried, from empty input to the whole buffer, and only records wholly
  // inside the cut are kept.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    OrraTaskParams back;
    back.deserialise(bytes.data(), cut);
    EXPECT_EQ(back.exists("a"), cut >= 10) << cut;
    EXPECT_EQ(back.exists("b"), cut >= 20) << cut;
  }

  std::vector<uint8_t> odd = {
      9, 2, 'k', 0, 1, 0, 'z',             // unknown kind: skipped
      PARAM_INT, 2, 'w', 0, 2, 0, 1, 2,    // int of two bytes: skipped
      PARAM_STRING, 4, 'n', 'o', 'x', 0, 3, 0, 'a', 'b', 'c',  // text without NUL
      PARAM_INT, 2, 'j', 'k', 4, 0, 6, 0, 0, 0,  // name without NUL: longer than the writer allows
      PARAM_INT, 2, 'i', 0, 4, 0, 5, 0, 0, 0,
  };
  OrraTaskParams back;
  back.deserialise(odd.data(), odd.size());
  EXPECT_FALSE(back.exists("k"));
  EXPECT_FALSE(back.exists("w"));
  EXPECT_FALSE(back.exists("jk"));
  EXPECT_FALSE(back.exists("j"));
  EXPECT_EQ(back.getString("nox"), "abc");
  EXPECT_EQ(back.getInt("i"), 5);
  // The estimate after reading counts every input byte, plus a further amount for the two records
  // that were kept.
  EXPECT_EQ(back.getSerialisedSize(), odd.size() + 12 + 11);
}

TEST(TaskParams, TheReaderTakesNoNameTheWriterWouldRefuse) {
  // The longest name the writer makes (254 bytes and its NUL) is read; a 255-byte name filling the field is not.
  for (size_t length : {254u, 255u}) {
    // The name-length field is 255, so the name area is padded with zeros to 255 bytes.
    std::vector<uint8_t> record = {PARAM_INT, 255};
    record.insert(record.end(), length, 'n');
    record.resize(2 + 255, 0);
    // A 2-byte value length followed by the four bytes of the int.
    const uint8_t value[] = {4, 0, 7, 0, 0, 0};
    record.insert(record.end(), value, value + sizeof value);
    OrraTaskParams back;
    back.deserialise(record.data(), record.size());
    const std::string name(length, 'n');
    // A 254-byte name ends in a NUL within the field and is kept; 255 bytes leave no room for one
    // and the record is dropped.
    EXPECT_EQ(back.exists(name.c_str()), length == 254) << length;
    if (length == 254) {
      // A name the reader accepted must also serialise again without refusal.
      EXPECT_EQ(refusal(back), "");
    }
  }
}

}  // namespace
