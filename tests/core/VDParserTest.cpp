// Tests: the bit reader's fixed-length and Exp-Golomb reads, CAVLC tables, RBSP end and CRC range.
#include "videotools/core/VDParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "videotools/core/VDException.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

namespace {

// Bytes from a text of '0' and '1' (other characters ignored), zero-padded
// to whole bytes.
std::vector<unsigned char> bitsToBytes(const std::string& text) {
  // Output bytes, one per started group of eight accepted bits.
  std::vector<unsigned char> out;
  // Count of '0' and '1' characters taken so far; it picks both the byte and the bit inside it.
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    // A new zero byte is started at every eighth bit, so a final partial byte keeps its unused low
    // bits at 0.
    if (n % 8 == 0) out.push_back(0);
    // Bits go in most significant first: bit n sets mask 0x80 >> (n % 8), so "010" becomes 0x40.
    if (c == '1') out.back() |= static_cast<unsigned char>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

// Counts the same characters bitsToBytes accepts, so spaces in the test strings are layout only
// and the count equals the code length in bits.
int bitCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += (c == '0' || c == '1');
  return n;
}

}  // namespace

// The three position fields must agree after every read: bitPos equals bytePos * 8 + bitInByte,
// and reads take the most significant bit first.
TEST(VDParser, FixedLengthReadsKeepThePositionFieldsInStep) {
  const unsigned char bytes[] = {0xA5, 0x3C, 0xFF, 0x00, 0x81, 0x7E, 0x12, 0x34, 0x56, 0x78, 0x9A};
  VDParser p(bytes, sizeof bytes, nullptr);
  // A zero-width read returns 0 and does not move.
  EXPECT_EQ(p.u(0), 0u);
  EXPECT_EQ(p.bitPos, 0);
  // 0xA5 is 1010 0101: the top bit is 1, and the next three bits 010 give 2.
  EXPECT_EQ(p.u(1), 1u);
  EXPECT_EQ(p.u(3), 0x2u);
  EXPECT_EQ(p.bitPos, 4);
  EXPECT_EQ(p.bytePos, 0);
  EXPECT_EQ(p.bitInByte, 4);
  // The low nibble 5 of 0xA5 followed by all of 0x3C gives 0x53C.
  EXPECT_EQ(p.u(12), 0x53Cu);
  EXPECT_EQ(p.u(8), 0xFFu);
  // The bytes 0x00 and 0x81 read as one 16-bit value.
  EXPECT_EQ(p.u(16), 0x0081u);
  // Reads the top bit of 0x7E, which is 0, leaving the next read one bit into the byte.
  EXPECT_EQ(p.u1(), 0u);
  // Takes the low seven bits of 0x7E, then 0x12, 0x34 and 0x56, then the top bit of 0x78, which is
  // 0: the 33-bit window shifted right by one gives 0xFC2468AC.
  EXPECT_EQ(p.u(32), 0xFC2468ACu);  // 7E<<1 ... unaligned 32-bit read
  // 1 + 3 + 12 + 8 + 16 + 1 + 32 = 73 bits, which is byte 9, bit 1.
  EXPECT_EQ(p.bitPos, 73);
  EXPECT_EQ(p.bytePos, 9);
  EXPECT_EQ(p.bitInByte, 1);
  // Callers seek by setting the fields.
  p.bitPos = 4;
  p.bytePos = 0;
  p.bitInByte = 4;
  // peek returns the next bits without moving, so the u64 below reads from the same bit 4.
  EXPECT_EQ(p.peek(8), 0x53u);
  // Forty bits from bit 4: the nibble 5, then 3C FF 00 81, then the high nibble of 0x7E.
  EXPECT_EQ(p.u64(40), 0x53CFF00817ull);
}

// The bytes count up 0x00, 0x11, ... 0xFF and start again at 0x00, so each byte shows its own
// index.
TEST(VDParser, U64AndByteCopies) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<unsigned char>(0x11 * (i % 16)));
  VDParser p(bytes.data(), bytes.size(), nullptr);
  // The first eight bytes as one 64-bit value.
  EXPECT_EQ(p.u64(64), 0x0011223344556677ull);
  unsigned char out[5];
  // At a byte boundary readBytes copies bytes 8 and 9 whole.
  p.readBytes(2, out);  // aligned
  EXPECT_EQ(out[0], 0x88);
  EXPECT_EQ(out[1], 0x99);
  // Skips the high nibble of 0xAA so that the next copy is four bits off a boundary.
  p.u(4);
  // Each output byte joins the low nibble of one source byte with the high nibble of the next: AA
  // BB gives 0xAB.
  p.readBytes(3, out);  // unaligned
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xBC);
  EXPECT_EQ(out[2], 0xCD);
  // readBytes moves bitPos by 8 bits per byte copied.
  EXPECT_EQ(p.bitPos, 64 + 16 + 4 + 24);
  // Bit 108 is byte 13, bit 4: the low nibble of 0xDD and the high nibble of 0xEE give 0xDE.
  EXPECT_EQ(p.readByte(), 0xDEu);
}

TEST(VDParser, ExpGolombCodes) {
  // One code with its ue value and its se value.
  struct Case {
    const char* bits;
    uint32_t ue;
    int32_t se;
  };
  // ue is 2^zeros - 1 plus the suffix, so "00101" (2 zeros, suffix 01) is 4. se sends odd codeNums
  // to positive values and even ones to negatives: 4 becomes -2. The last two rows use 31 zeros,
  // the longest accepted prefix: 0xFFFFFFFE maps to -2147483647 and 0xFFFFFFFD to 2147483647.
  const Case cases[] = {
      {"1", 0, 0},
      {"010", 1, 1},
      {"011", 2, -1},
      {"00100", 3, 2},
      {"00101", 4, -2},
      {"0001000", 7, 4},
      {"000000000000000 1 000000000000000", 32767, 16384},
      {"0000000000000000 1 0000000000000000", 65535, 32768},
      {"0000000000000000 1 0000000000000001", 65536, -32768},
      {"0000000000000000000000000000000 1 1111111111111111111111111111111", 0xFFFFFFFEu,
       -2147483647},
      {"0000000000000000000000000000000 1 1111111111111111111111111111110", 0xFFFFFFFDu,
       2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    std::vector<unsigned char> bytes = bitsToBytes(c.bits);
    // A separate parser for each call, since every read moves the position.
    VDParser a(bytes.data(), bytes.size(), nullptr);
    EXPECT_EQ(a.ue(), c.ue);
    // Reading a code consumes its whole length: prefix, stop bit and suffix.
    EXPECT_EQ(a.bitPos, bitCount(c.bits));
    VDParser b(bytes.data(), bytes.size(), nullptr);
    EXPECT_EQ(b.se(), c.se);
    EXPECT_EQ(b.bitPos, bitCount(c.bits));
  }
  // A run of codes, unaligned, crossing byte boundaries.
  std::vector<unsigned char> run = bitsToBytes("1 010 011 00100 00111 0001001 1 1");
  VDParser p(run.data(), run.size(), nullptr);
  const uint32_t want[] = {0, 1, 2, 3, 6, 8, 0, 0};
  for (uint32_t w : want) EXPECT_EQ(p.ue(), w);
}

TEST(VDParser, TruncatedAndMappedCodes) {
  std::vector<unsigned char> bytes = bitsToBytes("0 1 011 1");
  VDParser p(bytes.data(), bytes.size(), nullptr);
  // With range 1 a single bit is read and inverted, so "0" gives 1; a larger range reads an
  // ordinary ue code, as with "011" giving 2 and "1" giving 0.
  EXPECT_EQ(p.te(1), 1u);
  EXPECT_EQ(p.te(1), 0u);
  EXPECT_EQ(p.te(2), 2u);
  EXPECT_EQ(p.te(5), 0u);

  struct Case {
    const char* bits;
    int32_t intra, inter;
  };
  // Each code is read as a ue codeNum and then mapped through the intra or the inter
  // coded_block_pattern table; the trailing comments give the codeNum.
  const Case cases[] = {
      {"1", 47, 0},             // codeNum 0
      {"010", 31, 16},          // 1
      {"0001101", 39, 47},      // 12
      {"00000110000", 41, 41},  // 47
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    std::vector<unsigned char> b = bitsToBytes(c.bits);
    VDParser pi(b.data(), b.size(), nullptr);
    VDParser pn(b.data(), b.size(), nullptr);
    EXPECT_EQ(pi.meIntra(), c.intra);
    EXPECT_EQ(pn.meInter(), c.inter);
  }
  // Five zeros and suffix 10001 (17) give 31 + 17 = 48, one past the last entry, 47.
  std::vector<unsigned char> big = bitsToBytes("00000110001");  // codeNum 48
  VDParser pi(big.data(), big.size(), nullptr);
  // Both mappings reject codeNum 48 with the same text.
  EXPECT_EQ(thrownText([&] { pi.meIntra(); }), "coded_block_pattern out of range");
  VDParser pn(big.data(), big.size(), nullptr);
  EXPECT_EQ(thrownText([&] { pn.meInter(); }), "coded_block_pattern out of range");
}

TEST(VDParser, ReadsPastTheEndThrowAndConsumeNothing) {
  const unsigned char two[] = {0xFF, 0x01};
  struct Case {
    const char* what;
    int startBit;
    std::function<void(VDParser&)> read;
  };
  // Each case starts at startBit in the two bytes FF 01; the starts of 40 and -8 lie outside the
  // data.
  const Case cases[] = {
      {"u(17)", 0, [](VDParser& p) { p.u(17); }},
      {"u(1) at end", 16, [](VDParser& p) { p.u(1); }},
      {"u1 at end", 16, [](VDParser& p) { p.u1(); }},
      {"u(2) one bit left", 15, [](VDParser& p) { p.u(2); }},
      {"u64(17)", 0, [](VDParser& p) { p.u64(17); }},
      {"readBytes(3)", 0, [](VDParser& p) { unsigned char d[3]; p.readBytes(3, d); }},
      {"readBytes(2) unaligned", 1, [](VDParser& p) { unsigned char d[2]; p.readBytes(2, d); }},
      {"ue suffix past end", 8, [](VDParser& p) { p.ue(); }},      // 0000000 1 needs 7 more
      {"se suffix past end", 8, [](VDParser& p) { p.se(); }},
      {"zeros to the end", 16, [](VDParser& p) { p.leadingZeroBits(); }},
      {"ue at the end", 16, [](VDParser& p) { p.ue(); }},
      {"position past length", 40, [](VDParser& p) { p.u(1); }},
      {"negative position", -8, [](VDParser& p) { p.u(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh parser for each case, so a case that moves the position cannot affect the next one.
    VDParser p(two, sizeof two, nullptr);
    p.bitPos = c.startBit;
    // The three fields are set together: for -8 this gives bytePos -1 and bitInByte 0.
    p.bytePos = c.startBit >> 3;
    p.bitInByte = c.startBit & 7;
    EXPECT_EQ(thrownText([&] { c.read(p); }), "Read past end of data");
    // A read that throws leaves bitPos where it was.
    EXPECT_EQ(p.bitPos, c.startBit);
  }
  // An empty reader.
  VDParser empty(nullptr, 0, nullptr);
  // A zero-width read succeeds even with no data.
  EXPECT_EQ(empty.u(0), 0u);
  EXPECT_EQ(thrownText([&] { empty.u(8); }), "Read past end of data");
  // peek past the end returns 0 instead of throwing.
  EXPECT_EQ(empty.peek(32), 0u);
  EXPECT_FALSE(empty.more_rbsp_data());
  // Exactly at the end is fine.
  VDParser p(two, sizeof two, nullptr);
  // Ending exactly on the last bit does not throw and leaves bitsLeft at 0.
  EXPECT_EQ(p.u(16), 0xFF01u);
  EXPECT_EQ(p.bitsLeft(), 0);
}

TEST(VDParser, ThirtyTwoZeroBitsAreNoExpGolombCode) {
  const unsigned char zeros[] = {0, 0, 0, 0, 0x80};
  VDParser p(zeros, sizeof zeros, nullptr);
  // Thirty-two leading zeros are rejected before any suffix is read, even though a 1 bit follows.
  EXPECT_EQ(thrownText([&] { p.ue(); }), "Exp-Golomb code too long");
  VDParser q(zeros, sizeof zeros, nullptr);
  EXPECT_EQ(thrownText([&] { q.leadingZeroBits(); }), "Exp-Golomb code too long");
  VDParser r(zeros, sizeof zeros, nullptr);
  // From bit 1 there are only 31 zeros before the top bit of 0x80.
  r.bitPos = 1;
  EXPECT_EQ(r.leadingZeroBits(), 31);
  // leadingZeroBits also consumes the terminating 1 bit: 1 + 31 + 1 = 33.
  EXPECT_EQ(r.bitPos, 33);
}

TEST(VDParser, CoeffTokenTables) {
  struct Case {
    int nC;
    const char* bits;
    int totalCoeff, trailingOnes;
  };
  // Each row gives nC, the code bits, and the expected TotalCoeff and TrailingOnes; the nC 8 and
  // 100 rows all read 6-bit codes.
  const Case cases[] = {
      {-1, "1", 1, 1},
      {-1, "01", 0, 0},
      {-1, "0000000", 4, 3},
      {-2, "000100", 2, 0},     // nC < 0 all use the nC = -1 table
      {0, "1", 0, 0},
      {1, "000000000000001", 13, 1},   // 15 bits
      {0, "0000000000001000", 16, 3},  // 16 bits
      {1, "0000000000000111", 15, 0},
      {2, "11", 0, 0},
      {3, "0000000000001", 15, 3},
      {4, "1111", 0, 0},
      {7, "0000000001", 16, 0},  // 10 bits
      {8, "000011", 0, 0},
      {8, "000000", 1, 0},
      {8, "111111", 16, 3},
      {100, "000001", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bits) + " nC " + std::to_string(c.nC));
    // Eight 1 bits after the code keep every read inside the data, so the check on bitPos tests
    // the code length alone.
    std::vector<unsigned char> b = bitsToBytes(std::string(c.bits) + " 1111 1111");
    VDParser p(b.data(), b.size(), nullptr);
    // -1 shows whether coeffToken wrote both outputs.
    int tc = -1, t1 = -1;
    int32_t code = p.coeffToken(c.nC, &tc, &t1);
    EXPECT_EQ(tc, c.totalCoeff);
    EXPECT_EQ(t1, c.trailingOnes);
    EXPECT_EQ(p.bitPos, bitCount(c.bits));
    // The returned value is the matched code's bits taken as an integer.
    EXPECT_EQ(code, binaryStringToInt(c.bits));
  }
}

TEST(VDParser, EveryCavlcCodeDecodesToItsOwnEntry) {
  // Each table is a prefix code: every entry, followed by any bits, reads back
  // as itself. Also counts the codes per column against the standard.
  struct Table {
    // Start of the entry array.
    const VLCEntry* table;
    // Number of slots in the array.
    int entries;
    // How many of those slots hold real codes.
    int codes;
  };
  // Table 4 is the one with 14 codes; the other four columns have 62 each.
  std::vector<Table> tables = {
      {coeffTokenTable(0), kCoeffTokenEntries, 62}, {coeffTokenTable(1), kCoeffTokenEntries, 62},
      {coeffTokenTable(2), kCoeffTokenEntries, 62}, {coeffTokenTable(3), kCoeffTokenEntries, 62},
      {coeffTokenTable(4), kCoeffTokenEntries, 14},
  };
  // totalZeros table i has 17 - i codes, the chroma DC table i has 5 - i, and runBefore table z
  // has z + 1 codes, except 15 for z = 7.
  for (int i = 1; i <= 15; ++i) tables.push_back({totalZerosTable(i), kTotalZerosEntries, 17 - i});
  for (int i = 1; i <= 3; ++i)
    tables.push_back({totalZerosChromaDcTable(i), kTotalZerosChromaDcEntries, 5 - i});
  for (int z = 1; z <= 7; ++z)
    tables.push_back({runBeforeTable(z), kRunBeforeEntries, z < 7 ? z + 1 : 15});
  int t = 0;
  for (const Table& tb : tables) {
    SCOPED_TRACE("table " + std::to_string(t++));
    int codes = 0;
    while (codes < tb.entries && tb.table[codes].bits != 0) ++codes;
    EXPECT_EQ(codes, tb.codes);
    for (int i = 0; i < codes; ++i) {
      const VLCEntry& e = tb.table[i];
      std::string bits;
      // Rebuilds the entry's code as text, most significant bit first, from e.code and e.bits.
      for (int b = e.bits - 1; b >= 0; --b) bits += ((e.code >> b) & 1) ? '1' : '0';
      // A 17-bit tail of all zeros and then of all ones: a match must not depend on the bits after
      // the code, and the tail keeps the read from running past the end.
      for (const char* tail : {"00000000000000000", "11111111111111111"}) {
        std::vector<unsigned char> bytes = bitsToBytes(bits + tail);
        VDParser p(bytes.data(), bytes.size(), nullptr);
        // Compares pointers, so two entries with the same code would fail here.
        EXPECT_EQ(p.ce_v(tb.table, tb.entries), &e);
        EXPECT_EQ(p.bitPos, e.bits);
      }
    }
  }
}

TEST(VDParser, TotalZerosAndRunBefore) {
  struct Case {
    int kind;  // 0 total_zeros 4x4, 1 chroma DC, 2 run_before
    int index;
    const char* bits;
    int value;
  };
  const Case cases[] = {
      {0, 1, "1", 0},          {0, 1, "000000001", 15}, {0, 6, "000001", 0},
      {0, 15, "1", 1},         {0, 15, "0", 0},         {0, 7, "11", 5},
      {1, 1, "000", 3},        {1, 2, "00", 2},         {1, 3, "0", 1},
      {2, 1, "0", 1},          {2, 1, "1", 0},          {2, 6, "000", 1},
      {2, 7, "00000000001", 14}, {2, 12, "00000000001", 14}, {2, 7, "0001", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // A fixed tail of 1010 1010 follows each code so that a wrong length shows up in bitPos.
    std::vector<unsigned char> b = bitsToBytes(std::string(c.bits) + " 1010 1010");
    VDParser p(b.data(), b.size(), nullptr);
    // totalZeros(16, i) reads the 4x4 block tables and totalZeros(4, i) the chroma DC tables;
    // runBefore takes zerosLeft, and the 12 row reads the same as 7.
    int v = c.kind == 0 ? p.totalZeros(16, c.index)
                        : c.kind == 1 ? p.totalZeros(4, c.index) : p.runBefore(c.index);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(p.bitPos, bitCount(c.bits));
  }
}

TEST(VDParser, UnmatchedCodesThrow) {
  std::vector<unsigned char> zeros(4, 0);
  VDParser p(zeros.data(), zeros.size(), nullptr);
  int tc, t1;
  // Thirty-two zero bits match no coeff_token code for nC 0.
  EXPECT_EQ(thrownText([&] { p.coeffToken(0, &tc, &t1); }), "ce_v::No Matching code");
  // Unlike the past-end errors, a failed match does not restore the position: it is left at bit
  // 17.
  EXPECT_EQ(p.bitPos, 17);
  // A code that runs past the end of the data.
  std::vector<unsigned char> one = {0x00};
  VDParser q(one.data(), one.size(), nullptr);
  // With only eight zero bits, running out of data is reported instead of a failed match, and the
  // position stays at 0.
  EXPECT_EQ(thrownText([&] { q.coeffToken(0, &tc, &t1); }), "Read past end of data");
  EXPECT_EQ(q.bitPos, 0);
  // run_before with zerosLeft 1 has only the codes 1 and 0: every bit matches.
  VDParser r(one.data(), one.size(), nullptr);
  r.bitPos = 8;
  r.bytePos = 1;
  r.bitInByte = 0;
  // Starting at the end of the single byte, the one-bit codes still need a bit that is not there.
  EXPECT_EQ(thrownText([&] { r.runBefore(1); }), "Read past end of data");
}

TEST(VDParser, BinaryStringToInt) {
  // Characters other than '0' and '1' are skipped, so "1x1" is 5 and "" is 0.
  EXPECT_EQ(binaryStringToInt(""), 0);
  EXPECT_EQ(binaryStringToInt("1"), 1);
  EXPECT_EQ(binaryStringToInt("0101"), 5);
  EXPECT_EQ(binaryStringToInt("1x1"), 5);
}

TEST(VDParser, MoreRbspData) {
  // Payload ... 0x80 0 0: the stop bit is the top bit of 0x80.
  for (size_t size : {4u, 40u}) {
    SCOPED_TRACE(size);
    // The filler 0x55 ends in a 1 bit, so the position just before the stop bit still sees data.
    std::vector<unsigned char> b(size, 0x55);
    b[size - 3] = 0x80;
    b[size - 2] = 0;
    b[size - 1] = 0;
    VDParser p(b.data(), b.size(), nullptr);
    // Bit offset of the 0x80 byte, whose top bit is the stop bit.
    int stop = static_cast<int>(size - 3) * 8;
    p.bitPos = stop;
    p.bytePos = stop / 8;
    p.bitInByte = 0;
    // From the stop bit only zeros follow, so no more data; the check does not move the position.
    EXPECT_FALSE(p.more_rbsp_data());
    EXPECT_EQ(p.bitPos, stop);
    // The two zero bytes after the stop byte are counted as trailing zeros.
    EXPECT_EQ(p.trailingZeros, 2);
    p.bitPos = stop - 1;
    p.bytePos = (stop - 1) / 8;
    p.bitInByte = 7;
    // One bit earlier sits the last bit of 0x55, which is payload.
    EXPECT_TRUE(p.more_rbsp_data());
    EXPECT_EQ(p.bitPos, stop - 1);
  }
  // Within the last byte 0b0110'1000 only the stop bit itself (bit 4) ends
  // the data; a 0 bit next always answers true.
  const unsigned char last[] = {0xFF, 0x68};
  // 0x68 is 0110 1000, so index 4 from the top is the last 1 bit.
  const bool want[] = {true, true, true, true, false, true, true, true};
  for (int bit = 0; bit < 8; ++bit) {
    VDParser p(last, sizeof last, nullptr);
    p.bitPos = 8 + bit;
    p.bytePos = 1;
    p.bitInByte = bit;
    EXPECT_EQ(p.more_rbsp_data(), want[bit]) << bit;
  }
  // All-zero buffers never count their first byte as trailing.
  const unsigned char zeros[] = {0, 0, 0};
  VDParser z(zeros, sizeof zeros, nullptr);
  z.more_rbsp_data();
  EXPECT_EQ(z.trailingZeros, 2);
}

TEST(VDParser, CheckCrcOverAMarkedRange) {
  // A PAT section (program 1 on PID 0x1000) with its CRC_32, behind a pointer field.
  const unsigned char pat[] = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                               0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
  VDParser p(pat, sizeof pat, nullptr);
  p.u(8);
  // crcStart marks byte 1, after the pointer field, as the first byte the CRC covers.
  p.crcStart = p.bytePos;
  unsigned char body[16];
  // Reads the rest of the section, the four CRC bytes included, so that bytePos ends on the last
  // byte covered.
  p.readBytes(16, body);
  // checkCRC runs from crcStart up to the current byte position.
  EXPECT_TRUE(p.checkCRC());
  // Byte 0 lies outside the range, so only bytes 1 to 16 are flipped; one flipped bit anywhere in
  // the range fails the check.
  for (size_t i = 1; i < sizeof pat; ++i) {
    unsigned char copy[sizeof pat];
    std::memcpy(copy, pat, sizeof pat);
    copy[i] ^= 0x04;
    VDParser q(copy, sizeof copy, nullptr);
    // The range is set directly, without reading through it.
    q.crcStart = 1;
    q.bitPos = 8 * static_cast<int>(sizeof pat);
    q.bytePos = sizeof pat;
    EXPECT_FALSE(q.checkCRC()) << i;
  }
  // A mark beyond the position cannot check.
  p.crcStart = 100;
  EXPECT_FALSE(p.checkCRC());
}

TEST(VDParser, IndexedCavlcLookupsEqualTheLinearMatch) {
  // Random bit strings of every length up to 24 bits, read through the CAVLC
  // calls and through ce_v over the same table: the same entry, the same
  // position afterwards, the same error.
  uint32_t seed = 2024;
  // A fixed seed gives every run the same inputs.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  struct Lookup {
    std::function<int(VDParser&)> call;
    const VLCEntry* table;
    int entries;
  };
  std::vector<Lookup> lookups;
  // Paired by index with coeffTokenTable(c): nC 0, 2, 4, 8 and -1 go with tables 0 to 4.
  const int nCs[] = {0, 2, 4, 8, -1};
  for (int c = 0; c < 5; ++c) {
    int nC = nCs[c];
    lookups.push_back({[nC](VDParser& p) {
                         int tc, t1;
                         p.coeffToken(nC, &tc, &t1);
                         return tc * 4 + t1;
                       },
                       coeffTokenTable(c), kCoeffTokenEntries});
  }
  for (int i = 1; i <= 15; ++i)
    lookups.push_back({[i](VDParser& p) { return p.totalZeros(16, i); }, totalZerosTable(i),
                       kTotalZerosEntries});
  for (int i = 1; i <= 3; ++i)
    lookups.push_back({[i](VDParser& p) { return p.totalZeros(4, i); },
                       totalZerosChromaDcTable(i), kTotalZerosChromaDcEntries});
  for (int z = 1; z <= 7; ++z)
    lookups.push_back({[z](VDParser& p) { return p.runBefore(z); }, runBeforeTable(z),
                       kRunBeforeEntries});
  for (const Lookup& l : lookups) {
    for (int trial = 0; trial < 3000; ++trial) {
      // 0 to 24 bits are left readable.
      int nbits = static_cast<int>(next() % 25);
      // Mostly leading zeros, which is where the long codes live.
      uint32_t v = next() >> (next() % 32);
      unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
      VDParser a(bytes, 4, nullptr), b(bytes, 4, nullptr);
      // The length is cut to the whole bytes that the nbits need, so reads beyond them run past
      // the end.
      a.length = b.length = (nbits + 7) / 8;
      // Starts far enough into the first byte that exactly nbits remain: 13 bits gives length 2
      // and start 3, and 16 - 3 = 13.
      int start = (nbits % 8 == 0) ? 0 : 8 - nbits % 8;  // leave nbits after the start
      start = nbits == 0 ? 0 : start;
      a.bitPos = b.bitPos = start;
      a.bytePos = b.bytePos = 0;
      a.bitInByte = b.bitInByte = start;
      std::string errA, errB;
      const VLCEntry* got = nullptr;
      try {
        l.call(a);
      } catch (const VDException& e) {
        errA = e.getText();
      }
      try {
        got = b.ce_v(l.table, l.entries);
      } catch (const VDException& e) {
        errB = e.getText();
      }
      // Both calls must fail with the same text or both succeed.
      ASSERT_EQ(errA, errB) << std::hex << v << " " << nbits;
      // The position after the call must also match, whether it succeeded or failed.
      ASSERT_EQ(a.bitPos, b.bitPos) << std::hex << v << " " << nbits;
      if (got != nullptr) {
        // On a match the call consumes exactly the entry's bit count.
        ASSERT_EQ(a.bitPos - start, got->bits);
      }
    }
  }
}
