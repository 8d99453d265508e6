// Tests: the bit writer read back by the parser, length fields, both CRC forms and the growing writer.
#include "videotools/core/VDWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDCRC.h"
#include "videotools/core/VDCRCFast.h"
#include "videotools/core/VDCRCSlow.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

TEST(VDWriter, BitsBytesAndAlignment) {
  unsigned char buf[8] = {};
  VDWriter w(buf);
  w.writeBit(true);
  w.writeBit(false);
  w.writeBit(true);
  // Padding with 1 bits returns the number of bits added: three written bits need 5 more, and 101
  // 11111 is 0xBF.
  EXPECT_EQ(w.alignToByte(true), 5);
  EXPECT_EQ(buf[0], 0xBF);
  EXPECT_EQ(w.getSize(), 1u);
  // Already aligned: nothing is added.
  EXPECT_EQ(w.alignToByte(false), 0);
  // Only the low 8 bits of 0x1FF are written.
  w.writeBits(8, 0x1FF);
  EXPECT_EQ(buf[1], 0xFF);
  // Twelve bits fill byte 2 and the high nibble of byte 3.
  w.writeBits(12, 0xABC);
  EXPECT_EQ(buf[2], 0xAB);
  EXPECT_EQ(buf[3] & 0xF0, 0xC0);
  EXPECT_EQ(w.getSize(), 4u);
  // A zero-width write changes nothing.
  w.writeBits(0, 1);
  EXPECT_EQ(w.bitPos, 28);
  // At bit 28, 0x5A is split: 5 finishes byte 3 and A starts byte 4.
  w.writeByte(0x5A);  // unaligned byte
  EXPECT_EQ(buf[3], 0xC5);
  EXPECT_EQ(buf[4] & 0xF0, 0xA0);
  try {
    // writeBytes needs a byte boundary; the writer is at bit 36.
    w.writeBytes(1, buf);
    FAIL() << "unaligned writeBytes did not throw";
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "VDWriter::writeBytes - The Buffer is not Byte Aligned");
  }
  // The rejected call leaves the position as it was.
  EXPECT_EQ(w.bitPos, 36);
  // Rewriting bits leaves the others alone.
  w.writeBitsAt(8, 4, 0x0);
  EXPECT_EQ(buf[1], 0x0F);
  EXPECT_EQ(w.bitPos, 36);
}

TEST(VDWriter, ReadsBackThroughTheParser) {
  unsigned char buf[64] = {};
  VDWriter w(buf);
  const int widths[] = {1, 3, 7, 8, 13, 16, 24, 31, 32, 5, 8};
  const unsigned values[] = {1, 5, 0x55, 0xC3, 0x1ABC, 0xBEEF, 0x123456, 0x7FFFFFFF, 0xDEADBEEF, 0, 0x80};
  for (size_t i = 0; i < std::size(widths); ++i) w.writeBits(widths[i], values[i]);
  // getSize counts a partial last byte: 148 bits give 19 bytes.
  VDParser p(buf, w.getSize(), nullptr);
  for (size_t i = 0; i < std::size(widths); ++i) EXPECT_EQ(p.u(widths[i]), values[i]) << i;
}

TEST(VDWriter, LengthFieldsAndTheirAlignment) {
  unsigned char buf[16] = {};
  VDWriter w(buf);
  w.writeBits(8, 0x42);
  w.writeBits(4, 0xF);
  w.writeBits(12, 0);  // 12-bit length field at bit 12
  w.writeBits(8, 1);
  w.writeBits(8, 2);
  // After the field come 16 written bits plus 32 bits still to come, 48 bits or 6 bytes, written
  // into the 12 bits at bit 12.
  w.length(12, 12, 32);  // two bytes after the field plus a CRC to come
  EXPECT_EQ(buf[1], 0xF0);
  EXPECT_EQ(buf[2], 0x06);
  // Filling in the length does not move the write position.
  EXPECT_EQ(w.bitPos, 40);

  w.writeBits(5, 0);  // position 45, not aligned
  unsigned char before[16];
  std::memcpy(before, buf, sizeof buf);
  const char* text = nullptr;
  try {
    // The field starts at bit 24, but the end at bit 45 is not on a byte boundary.
    w.length(12, 12, 0);
  } catch (const char* t) {
    text = t;
  }
  EXPECT_STREQ(text, "VDWriter::length bad byte alignment at end");
  text = nullptr;
  try {
    // A field start at bit 25 is reported first, even though the end is also unaligned.
    w.length(13, 12, 0);
  } catch (const char* t) {
    text = t;
  }
  EXPECT_STREQ(text, "VDWriter::length bad byte alignment at start");
  // The rejected calls leave the buffer unchanged.
  EXPECT_EQ(std::memcmp(before, buf, sizeof buf), 0);
}

TEST(VDCRC, KnownValuesAndBothImplementations) {
  struct Case {
    const char* text;
    uint32_t crc;  // the plain register
  };
  const Case cases[] = {{"123456789", 0x0376E6E7u}, {"abc", 0x9B73448Cu}, {"", 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t n = std::strlen(c.text);
    std::vector<unsigned char> bytes(c.text, c.text + n);
    // Four zero bytes after the text receive the CRC.
    bytes.resize(n + 4);
    VDCRCFast fast;
    // set computes over the text and stores the CRC in the last four bytes.
    fast.set(static_cast<unsigned>(n + 4), bytes.data());
    EXPECT_EQ(VDCRC::getUInt32(bytes.data() + n), c.crc);
    // The stored CRC and the plain register are related by bit reversal.
    EXPECT_EQ(reverseBits32(VDCRC::getUInt32(fast.crc)), c.crc);
    // The check over the text and its CRC together passes.
    EXPECT_TRUE(VDCRCFast().check(static_cast<unsigned>(n + 4), bytes.data()));
    VDCRCSlow slow;
    slow.data = bytes.data();
    // The slow form is given only the text bytes, yet it produces the same four CRC bytes.
    slow.length = static_cast<unsigned>(n);
    slow.compute();
    EXPECT_EQ(std::memcmp(slow.crc, fast.crc, 4), 0);
  }
  const unsigned char abc[7] = {'a', 'b', 'c', 0x9B, 0x73, 0x44, 0x8C};
  EXPECT_TRUE(VDCRCFast().check(7, abc));
  // swap32 reverses the byte order.
  EXPECT_EQ(swap32(0x11223344u), 0x44332211u);
}

TEST(VDWriter, WrittenPsiSectionChecks) {
  // PAT: table_id, section_length filled afterwards, one program, CRC.
  unsigned char buf[32] = {};
  VDWriter w(buf);
  w.writeBits(8, 0);    // pointer_field
  w.writeBits(8, 0);    // table_id
  w.writeBits(1, 1);    // section_syntax_indicator
  w.writeBits(1, 0);
  w.writeBits(2, 3);
  // Notes where the 12-bit section_length starts, so it can be filled in once the section is
  // written.
  int lengthPos = w.bitPos;
  w.writeBits(12, 0);
  w.writeBits(16, 1);   // transport_stream_id
  w.writeBits(2, 3);
  w.writeBits(5, 0);    // version
  w.writeBits(1, 1);
  w.writeBits(8, 0);
  w.writeBits(8, 0);
  w.writeBits(16, 1);   // program_number
  w.writeBits(3, 7);
  w.writeBits(13, 0x1000);
  // The 32 extra bits count the CRC_32, which is not written yet.
  w.length(lengthPos, 12, 32);
  // The CRC covers the bytes from byte 1 on, skipping the pointer_field, and adds four bytes.
  w.writeCRC(1);
  ASSERT_EQ(w.getSize(), 17u);
  const unsigned char want[17] = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                  0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
  EXPECT_EQ(std::memcmp(buf, want, 17), 0);
  // The 16 bytes from table_id through the CRC must check.
  EXPECT_TRUE(VDCRCFast().check(16, buf + 1));
  // section_length counts every byte after the field, CRC_32 included.
  EXPECT_EQ(((buf[2] & 0x0F) << 8) | buf[3], 17 - 4);
}

TEST(VDBufferedWriter, GrowsInWholeStepsAndKeepsItsBytes) {
  VDBufferedWriter w(64);
  for (int i = 0; i < 55; ++i) w.writeByte(static_cast<unsigned char>(i));
  // Fifty-five single-byte writes still fit a 64-byte capacity.
  EXPECT_EQ(w.capacity, 64u);
  w.writeByte(55);  // 55 bytes used exceed 64 - 10
  EXPECT_EQ(w.capacity, 128u);
  // Growing keeps all bytes already written.
  for (int i = 0; i < 56; ++i) ASSERT_EQ(w.buffer[i], i);

  // One write far larger than a step grows as many steps as it needs.
  std::vector<unsigned char> big(1000, 0xA5);
  w.writeBytes(static_cast<int>(big.size()), big.data());
  EXPECT_EQ(w.getSize(), 1056u);
  // Capacity stays a whole multiple of the 64-byte step and keeps at least 10 bytes spare beyond
  // the 1056 used.
  EXPECT_GE(w.capacity, 1066u);
  EXPECT_EQ(w.capacity % 64, 0u);
  EXPECT_EQ(w.buffer[1055], 0xA5);
  w.writeCRC(0);
  EXPECT_LE(w.getSize(), w.capacity);
  // The CRC is appended from byte 0 and fits in the capacity.
  EXPECT_TRUE(VDCRCFast().check(w.getSize(), w.buffer));

  // Tiny steps, bit by bit.
  VDBufferedWriter tiny(1);
  for (int i = 0; i < 100; ++i) tiny.writeBit(i & 1);
  // 100 bits take 13 bytes, and the first byte holds 0101 0101, since i & 1 starts at 0.
  EXPECT_EQ(tiny.getSize(), 13u);
  EXPECT_GE(tiny.capacity, 23u);
  EXPECT_EQ(tiny.buffer[0], 0x55);
  VDBufferedWriter empty(3);  // a CRC of nothing, before any write
  empty.writeCRC(0);
  EXPECT_EQ(empty.getSize(), 4u);
  // With a step of 3 the writer grows to 12 bytes for a 4-byte CRC.
  EXPECT_EQ(empty.capacity, 12u);
  VDBufferedWriter zero(0);
  // A step of 0 still accepts writes.
  zero.writeBits(16, 0x1234);
  EXPECT_EQ(zero.buffer[1], 0x34);
  try {
    // The tiny writer stands at bit 100, which is not on a byte boundary.
    tiny.writeBytes(1, big.data());
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "VDWriter::writeBytes - The Buffer is not Byte Aligned");
  }
}
