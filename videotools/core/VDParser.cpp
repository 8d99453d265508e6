// The bit reader: Exp-Golomb and mapped codes, the CAVLC tables and lookups, RBSP end and CRC checks.
#include "videotools/core/VDParser.h"

#include <cstdio>
#include <mutex>

#include "videotools/core/VDCRCFast.h"
#include "videotools/core/VDException.h"

namespace {

// Larger buffers would overflow the 32-bit bit position.
constexpr unsigned kMaxLength = 0x0FFFFFFFu;

// ITU-T H.264 Table 9-4, ChromaArrayType 1 or 2, indexed by codeNum.
constexpr int32_t kCbpIntra[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                   16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                   8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
// The same mapping for inter-predicted macroblocks; meInter indexes it by codeNum, so it needs all
// 48 entries just as the intra table does.
constexpr int32_t kCbpInter[48] = {0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
                                   14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
                                   17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};

// CAVLC code words of ITU-T H.264 Tables 9-5, 9-7, 9-8, 9-9 (a) and 9-10,
// one row per line in the order of the standard's tables; "-" is no code.
// coeff_token: TrailingOnes TotalCoeff, then the columns 0 <= nC < 2,
// 2 <= nC < 4, 4 <= nC < 8, 8 <= nC, nC = -1.
const char* const kCoeffTokenText =
    "0 0 1 11 1111 000011 01\n"
    "0 1 000101 001011 001111 000000 000111\n"
    "1 1 01 10 1110 000001 1\n"
    "0 2 00000111 000111 001011 000100 000100\n"
    "1 2 000100 00111 01111 000101 000110\n"
    "2 2 001 011 1101 000110 001\n"
    "0 3 000000111 0000111 001000 001000 000011\n"
    "1 3 00000110 001010 01100 001001 0000011\n"
    "2 3 0000101 001001 01110 001010 0000010\n"
    "3 3 00011 0101 1100 001011 000101\n"
    "0 4 0000000111 00000111 0001111 001100 000010\n"
    "1 4 000000110 000110 01010 001101 00000011\n"
    "2 4 00000101 000101 01011 001110 00000010\n"
    "3 4 000011 0100 1011 001111 0000000\n"
    "0 5 00000000111 00000100 0001011 010000 -\n"
    "1 5 0000000110 0000110 01000 010001 -\n"
    "2 5 000000101 0000101 01001 010010 -\n"
    "3 5 0000100 00110 1010 010011 -\n"
    "0 6 0000000001111 000000111 0001001 010100 -\n"
    "1 6 00000000110 00000110 001110 010101 -\n"
    "2 6 0000000101 00000101 001101 010110 -\n"
    "3 6 00000100 001000 1001 010111 -\n"
    "0 7 0000000001011 00000001111 0001000 011000 -\n"
    "1 7 0000000001110 000000110 001010 011001 -\n"
    "2 7 00000000101 000000101 001001 011010 -\n"
    "3 7 000000100 000100 1000 011011 -\n"
    "0 8 0000000001000 00000001011 00001111 011100 -\n"
    "1 8 0000000001010 00000001110 0001110 011101 -\n"
    "2 8 0000000001101 00000001101 0001101 011110 -\n"
    "3 8 0000000100 0000100 01101 011111 -\n"
    "0 9 00000000001111 000000001111 00001011 100000 -\n"
    "1 9 00000000001110 00000001010 00001110 100001 -\n"
    "2 9 0000000001001 00000001001 0001010 100010 -\n"
    "3 9 00000000100 000000100 001100 100011 -\n"
    "0 10 00000000001011 000000001011 000001111 100100 -\n"
    "1 10 00000000001010 000000001110 00001010 100101 -\n"
    "2 10 00000000001101 000000001101 00001101 100110 -\n"
    "3 10 0000000001100 00000001100 0001100 100111 -\n"
    "0 11 000000000001111 000000001000 000001011 101000 -\n"
    "1 11 000000000001110 000000001010 000001110 101001 -\n"
    "2 11 00000000001001 000000001001 00001001 101010 -\n"
    "3 11 00000000001100 00000001000 00001100 101011 -\n"
    "0 12 000000000001011 0000000001111 000001000 101100 -\n"
    "1 12 000000000001010 0000000001110 000001010 101101 -\n"
    "2 12 000000000001101 0000000001101 000001101 101110 -\n"
    "3 12 00000000001000 000000001100 00001000 101111 -\n"
    "0 13 0000000000001111 0000000001011 0000001101 110000 -\n"
    "1 13 000000000000001 0000000001010 000000111 110001 -\n"
    "2 13 000000000001001 0000000001001 000001001 110010 -\n"
    "3 13 000000000001100 0000000001100 000001100 110011 -\n"
    "0 14 0000000000001011 0000000000111 0000001001 110100 -\n"
    "1 14 0000000000001110 00000000001011 0000001100 110101 -\n"
    "2 14 0000000000001101 0000000000110 0000001011 110110 -\n"
    "3 14 000000000001000 0000000001000 0000001010 110111 -\n"
    "0 15 0000000000000111 00000000001001 0000000101 111000 -\n"
    "1 15 0000000000001010 00000000001000 0000001000 111001 -\n"
    "2 15 0000000000001001 00000000001010 0000000111 111010 -\n"
    "3 15 0000000000001100 0000000000001 0000000110 111011 -\n"
    "0 16 0000000000000100 00000000000111 0000000001 111100 -\n"
    "1 16 0000000000000110 00000000000110 0000000100 111101 -\n"
    "2 16 0000000000000101 00000000000101 0000000011 111110 -\n"
    "3 16 0000000000001000 00000000000100 0000000010 111111 -\n";

// Row: total_zeros, then one code per tzVlcIndex; fillTables puts column c in gTotalZeros[c],
// which totalZerosTable serves for tzVlcIndex c + 1.
const char* const kTotalZeros4x4Text =
    "0 1 111 0101 00011 0101 000001 000001 000001 000001 00001 0000 0000 000 00 0\n"
    "1 011 110 111 111 0100 00001 00001 0001 000000 00000 0001 0001 001 01 1\n"
    "2 010 101 110 0101 0011 111 101 00001 0001 001 001 01 1 1 -\n"
    "3 0011 100 101 0100 111 110 100 011 11 11 010 1 01 - -\n"
    "4 0010 011 0100 110 110 101 011 11 10 10 1 001 - - -\n"
    "5 00011 0101 0011 101 101 100 11 10 001 01 011 - - - -\n"
    "6 00010 0100 100 100 100 011 010 010 01 0001 - - - - -\n"
    "7 000011 0011 011 0011 011 010 0001 001 00001 - - - - - -\n"
    "8 000010 0010 0010 011 0010 0001 001 000000 - - - - - - -\n"
    "9 0000011 00011 00011 0010 00001 001 000000 - - - - - - - -\n"
    "10 0000010 00010 00010 00010 0001 000000 - - - - - - - - -\n"
    "11 00000011 000011 000001 00001 00000 - - - - - - - - - -\n"
    "12 00000010 000010 00001 00000 - - - - - - - - - - -\n"
    "13 000000011 000001 000000 - - - - - - - - - - - -\n"
    "14 000000010 000000 - - - - - - - - - - - - -\n"
    "15 000000001 - - - - - - - - - - - - - -\n";

// Row: total_zeros, then the codes for tzVlcIndex 1 to 3, read by totalZeros when maxNumCoeff is
// 4.
const char* const kTotalZerosChromaDcText =
    "0 1 1 1\n"
    "1 01 01 0\n"
    "2 001 00 -\n"
    "3 000 - -\n";

// Row: run_before, then one code per column; runBeforeTable maps zerosLeft 1 to 6 onto the first
// six columns and any larger zerosLeft onto the seventh.
const char* const kRunBeforeText =
    "0 1 1 11 11 11 11 111\n"
    "1 0 01 10 10 10 000 110\n"
    "2 - 00 01 01 011 001 101\n"
    "3 - - 00 001 010 011 100\n"
    "4 - - - 000 001 010 011\n"
    "5 - - - - 000 101 010\n"
    "6 - - - - - 100 001\n"
    "7 - - - - - - 0001\n"
    "8 - - - - - - 00001\n"
    "9 - - - - - - 000001\n"
    "10 - - - - - - 0000001\n"
    "11 - - - - - - 00000001\n"
    "12 - - - - - - 000000001\n"
    "13 - - - - - - 0000000001\n"
    "14 - - - - - - 00000000001\n";
}  // namespace

// Finds a code of a prefix-free table in one step: the count of leading zero
// bits and the K bits after the first 1 select the entry. An all-zero code
// (total_zeros, coeff_token for 8 <= nC) is kept apart.
struct VLCIndex {
  static constexpr int kMaxBits = 17;
  int zeroCodeBits = 0;  // length of the all-zero code; 0 when none
  int zeroCode = -1;     // its entry
  int suffixBits = 0;    // K
  // Indexed by z * 2^K plus the K suffix bits; z reaches 16 for a 17-bit code, so 17 rows of 32
  // cover K up to 5.
  int16_t slot[kMaxBits * 32];  // entry + 1, or 0; K <= 5

  // Indexes only the entries before the first absent one (bits 0), the same range ce_v scans; K is
  // the longest suffix among them, so each code maps to at least one slot.
  void build(const VLCEntry* table, int count) {
    std::memset(slot, 0, sizeof slot);
    int n = 0;
    while (n < count && table[n].bits != 0) ++n;
    suffixBits = 0;
    for (int i = 0; i < n; ++i) {
      const VLCEntry& e = table[i];
      if (e.bits <= 0 || e.bits > kMaxBits || e.code == 0) continue;
      // z is the code's leading zeros: code 0101 has bits 4 and code 5, three significant bits, so
      // z is 1 and its suffix after the first 1 is 2 bits.
      int z = e.bits - (32 - __builtin_clz(static_cast<uint32_t>(e.code)));
      int suffix = e.bits - z - 1;
      if (suffix > suffixBits) suffixBits = suffix;
    }
    if (suffixBits > 5) suffixBits = 5;  // never for the standard's tables
    for (int i = n - 1; i >= 0; --i) {  // so that the first of equal codes wins
      const VLCEntry& e = table[i];
      if (e.bits <= 0 || e.bits > kMaxBits) continue;
      if (e.code == 0) {
        // An all-zero code has no 1 bit for clz to find, so it is kept in zeroCode; of several,
        // the shortest is kept, and on a tie the earliest, because the loop runs backwards.
        if (zeroCode < 0 || e.bits <= zeroCodeBits) {
          zeroCodeBits = e.bits;
          zeroCode = i;
        }
        continue;
      }
      int z = e.bits - (32 - __builtin_clz(static_cast<uint32_t>(e.code)));
      int len = e.bits - z - 1;
      if (len > suffixBits) continue;
      uint32_t suffix = static_cast<uint32_t>(e.code) & ((1u << len) - 1u);
      // A code with fewer suffix bits than K claims every slot its remaining bits could fill: with
      // K 3, code 0101 (z 1, suffix 01) fills (1 << 3) | (1 << 1) | x for x 0 and 1, slots 10 and
      // 11.
      int spread = suffixBits - len;
      for (uint32_t x = 0; x < (1u << spread); ++x)
        slot[(z << suffixBits) | (suffix << spread) | x] = static_cast<int16_t>(i + 1);
    }
  }
};

namespace {

// Column-major: the first index is the text's column (nC range, tzVlcIndex or zerosLeft), the
// second its row; each array has a matching index below.
VLCEntry gCoeffToken[5][kCoeffTokenEntries];
VLCEntry gTotalZeros[15][kTotalZerosEntries];
VLCEntry gTotalZerosChromaDc[3][kTotalZerosChromaDcEntries];
VLCEntry gRunBefore[7][kRunBeforeEntries];
VLCIndex gCoeffTokenIndex[5];
VLCIndex gTotalZerosIndex[15];
VLCIndex gTotalZerosChromaDcIndex[3];
VLCIndex gRunBeforeIndex[7];
std::once_flag gTablesBuilt;

// A "-" field gives bits 0 and code 0, the marker at which lookups stop scanning a column; value
// holds the row's first number and value2 its second (TotalCoeff for coeff_token, else 0).
void setEntry(VLCEntry& e, const char* field, int value, int value2) {
  bool absent = field[0] == '-' && field[1] == '\0';
  e.bits = absent ? 0 : static_cast<int32_t>(std::strlen(field));
  e.code = absent ? 0 : binaryStringToInt(field);
  e.value = value;
  e.value2 = value2;
}

// Reads the lines of text; each holds `integers` numbers and `columns` code
// fields. Row r fills entry r of each column's table.
template <int Columns>
void fillTables(const char* text, int integers, VLCEntry* tables, int entries) {
  // Row r goes to tables[c * entries + r], so a [columns][entries] array gets one column per
  // table; a line too long for the buffer, or a row past entries, stops the read, and a line with
  // too few fields leaves its row zeroed but still uses up its row number.
  int row = 0;
  const char* line = text;
  while (const char* end = std::strchr(line, '\n')) {
    char buffer[256];
    size_t n = static_cast<size_t>(end - line);
    if (n >= sizeof buffer || row >= entries) break;
    std::memcpy(buffer, line, n);
    buffer[n] = '\0';
    int numbers[2] = {0, 0};
    char fields[Columns][32];
    char* cursor = buffer;
    int got = 0;
    // %n gives the characters each sscanf consumed, so cursor moves past one field at a time; %31s
    // keeps a field inside its 32 bytes.
    for (int i = 0; i < integers + Columns; ++i) {
      int used = 0;
      bool ok = i < integers ? std::sscanf(cursor, "%i%n", &numbers[i], &used) == 1
                             : std::sscanf(cursor, "%31s%n", fields[i - integers], &used) == 1;
      if (!ok) break;
      cursor += used;
      ++got;
    }
    if (got == integers + Columns) {
      for (int c = 0; c < Columns; ++c)
        setEntry(tables[c * entries + row], fields[c], numbers[0], integers > 1 ? numbers[1] : 0);
    }
    ++row;
    line = end + 1;
  }
}

void buildTables() {
  // Zeroed first so every row the text does not fill has bits 0 and ends its column; the indexes
  // are built only once all tables are filled.
  std::memset(gCoeffToken, 0, sizeof gCoeffToken);
  std::memset(gTotalZeros, 0, sizeof gTotalZeros);
  std::memset(gTotalZerosChromaDc, 0, sizeof gTotalZerosChromaDc);
  std::memset(gRunBefore, 0, sizeof gRunBefore);
  fillTables<5>(kCoeffTokenText, 2, &gCoeffToken[0][0], kCoeffTokenEntries);
  fillTables<15>(kTotalZeros4x4Text, 1, &gTotalZeros[0][0], kTotalZerosEntries);
  fillTables<3>(kTotalZerosChromaDcText, 1, &gTotalZerosChromaDc[0][0], kTotalZerosChromaDcEntries);
  fillTables<7>(kRunBeforeText, 1, &gRunBefore[0][0], kRunBeforeEntries);
  for (int i = 0; i < 5; ++i) gCoeffTokenIndex[i].build(gCoeffToken[i], kCoeffTokenEntries);
  for (int i = 0; i < 15; ++i) gTotalZerosIndex[i].build(gTotalZeros[i], kTotalZerosEntries);
  for (int i = 0; i < 3; ++i)
    gTotalZerosChromaDcIndex[i].build(gTotalZerosChromaDc[i], kTotalZerosChromaDcEntries);
  for (int i = 0; i < 7; ++i) gRunBeforeIndex[i].build(gRunBefore[i], kRunBeforeEntries);
}

// Every table accessor calls this, so the first caller on any thread builds the tables once and
// concurrent callers wait for it.
inline void ensureTables() { std::call_once(gTablesBuilt, buildTables); }

// Out-of-range selectors are pinned to the nearest valid one: runBeforeTable(9) clamps 9 to 7 and
// returns gRunBefore[6].
inline int clampIndex(int i, int low, int high) { return i < low ? low : (i > high ? high : i); }

}  // namespace

// Any character other than '1' counts as 0, so "0101" gives 5; past 32 characters the leading bits
// are shifted out.
int binaryStringToInt(const char* text) {
  uint32_t v = 0;
  for (const char* p = text; *p; ++p) v = (v << 1) | (*p == '1' ? 1u : 0u);
  return static_cast<int>(v);
}

const VLCEntry* coeffTokenTable(int column) {
  ensureTables();
  return gCoeffToken[clampIndex(column, 0, 4)];
}

const VLCEntry* totalZerosTable(int tzVlcIndex) {
  ensureTables();
  return gTotalZeros[clampIndex(tzVlcIndex, 1, 15) - 1];
}

const VLCEntry* totalZerosChromaDcTable(int tzVlcIndex) {
  ensureTables();
  return gTotalZerosChromaDc[clampIndex(tzVlcIndex, 1, 3) - 1];
}

const VLCEntry* runBeforeTable(int zerosLeft) {
  ensureTables();
  return gRunBefore[clampIndex(zerosLeft, 1, 7) - 1];
}

// The size limit is checked before the null test, so an oversized size throws even with a null
// buffer; a null buffer otherwise leaves length 0.
VDParser::VDParser(const unsigned char* bytes, unsigned size, VDLogger* sink)
    : VDLogging(sink), data(bytes), length(0) {
  if (size > kMaxLength) throw VDException("Buffer too large for bit reader");
  if (bytes != nullptr) length = static_cast<int32_t>(size);
}

// Packs the 8 bytes from byte onward into 64 bits, first byte highest; bytes at or past length
// read as 0, so with 3 bytes left the low five bytes are zero.
uint64_t VDParser::tailWindow(int32_t byte) const {
  uint64_t w = 0;
  for (int i = 0; i < 8; ++i) {
    w <<= 8;
    if (byte + i < length) w |= data[byte + i];
  }
  return w;
}

void VDParser::throwPastEnd() { throw VDException("Read past end of data"); }

void VDParser::throwBadCount() { throw VDException("Bit count out of range"); }

// peek(32) was all zeros: with fewer than 32 bits left those zeros may lie past the data, so the
// read ran past the end; otherwise 32 real zero bits precede a code whose codeNum cannot fit in 32
// bits.
void VDParser::throwZeroRun() const {
  if (bitsLeft() < 32) throwPastEnd();
  throw VDException("Exp-Golomb code too long");
}

// z zero bits, a 1, then z info bits: it skips z + 1 bits and adds the info bits to 2^z - 1, so
// 00111 gives z 2, info 3, codeNum 6; all 2z + 1 bits are checked before any are consumed.
uint32_t VDParser::ueLong() {
  uint32_t w = peek(32);
  if (w == 0) throwZeroRun();
  int z = __builtin_clz(w);
  if (2 * z + 1 > bitsLeft()) throwPastEnd();
  advance(z + 1);
  return u(z) + ((1u << z) - 1);
}

// A codeNum above 47 throws after its ue bits have already been consumed.
int32_t VDParser::meIntra() {
  uint32_t codeNum = ue();
  if (codeNum > 47) throw VDException("coded_block_pattern out of range");
  return kCbpIntra[codeNum];
}

int32_t VDParser::meInter() {
  uint32_t codeNum = ue();
  if (codeNum > 47) throw VDException("coded_block_pattern out of range");
  return kCbpInter[codeNum];
}

// The whole length is checked before anything is read, in 64 bits so that n * 8 cannot overflow;
// an aligned position copies with memcpy, an unaligned one builds each byte from u(8).
void VDParser::readBytes(int n, unsigned char* destination) {
  if (n <= 0) return;
  if (static_cast<int64_t>(n) * 8 > bitsLeft()) throwPastEnd();
  if ((bitPos & 7) == 0) {
    std::memcpy(destination, data + (bitPos >> 3), static_cast<size_t>(n));
    advance(n * 8);
    return;
  }
  for (int i = 0; i < n; ++i) destination[i] = static_cast<unsigned char>(u(8));
}

uint8_t VDParser::readByte() { return static_cast<uint8_t>(u(8)); }

const VLCEntry* VDParser::ce_v(const VLCEntry* table, int count) {
  // Equivalent to matching bit by bit: the shortest code equal to the next
  // bits wins, and bits past the end read as zeros only until a match needs
  // them.
  constexpr int kMaxBits = 17;
  uint32_t next = peek(kMaxBits);
  const VLCEntry* best = nullptr;
  for (int i = 0; i < count && table[i].bits != 0; ++i) {
    const VLCEntry& e = table[i];
    if (e.bits < 0 || e.bits > kMaxBits) continue;
    if ((next >> (kMaxBits - e.bits)) != static_cast<uint32_t>(e.code)) continue;
    if (best == nullptr || e.bits < best->bits) best = &e;
  }
  if (best == nullptr) noMatch();
  // A match may lie partly in the zero padding past the end, so its length is checked against the
  // bits left before advancing.
  if (best->bits > bitsLeft()) throwPastEnd();
  advance(best->bits);
  return best;
}

// With at least 17 bits left the reader first skips them before throwing; with fewer it reports
// the end of data instead.
void VDParser::noMatch() {
  constexpr int kMaxBits = 17;
  if (bitsLeft() < kMaxBits) throwPastEnd();
  advance(kMaxBits);
  throw VDException("ce_v::No Matching code");
}

// Finds the entry without a scan: the all-zero code if the next zeroCodeBits bits are zero, else
// slot[z * 2^K + suffix]. With K 3 and next bits 0101..., z is 1 and the 3 bits after the first 1
// are 01x, giving slot 10 or 11.
const VLCEntry* VDParser::indexedLookup(const VLCEntry* table, const VLCIndex& index) {
  constexpr int kMaxBits = VLCIndex::kMaxBits;
  uint32_t next = peek(kMaxBits);
  const VLCEntry* e = nullptr;
  if (index.zeroCode >= 0 && (next >> (kMaxBits - index.zeroCodeBits)) == 0) {
    e = &table[index.zeroCode];
  } else if (next != 0) {
    // z counts zeros within the 17-bit window, which sits in the low bits of the 32-bit value;
    // rest moves the window to the top of 64 bits and past those zeros and the first 1, so its top
    // K bits are the suffix.
    int z = __builtin_clz(next) - (32 - kMaxBits);
    uint64_t rest = (static_cast<uint64_t>(next) << (64 - kMaxBits)) << (z + 1);
    uint32_t suffix = index.suffixBits ? static_cast<uint32_t>(rest >> (64 - index.suffixBits)) : 0;
    int slot = index.slot[(z << index.suffixBits) | suffix];
    if (slot != 0) e = &table[slot - 1];
  }
  if (e == nullptr) noMatch();
  if (e->bits > bitsLeft()) throwPastEnd();
  advance(e->bits);
  return e;
}

// nC picks the column: below 0 gives column 4, 0 to 1 column 0, 2 to 3 column 1, 4 to 7 column 2,
// 8 and up column 3, so nC 5 reads column 2. The index is bound by reference and read only inside
// indexedLookup, after coeffTokenTable has built it.
int32_t VDParser::coeffToken(int nC, int* totalCoeff, int* trailingOnes) {
  int column = nC < 0 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
  const VLCEntry* e = indexedLookup(coeffTokenTable(column), gCoeffTokenIndex[column]);
  *trailingOnes = e->value;
  *totalCoeff = e->value2;
  return e->code;
}

int32_t VDParser::totalZeros(int maxNumCoeff, int tzVlcIndex) {
  // maxNumCoeff 4 selects the chroma DC tables with tzVlcIndex clamped to 1 to 3; any other value
  // uses the 4x4 tables, clamped to 1 to 15.
  int i = clampIndex(tzVlcIndex, 1, maxNumCoeff == 4 ? 3 : 15) - 1;
  if (maxNumCoeff == 4)
    return indexedLookup(totalZerosChromaDcTable(i + 1), gTotalZerosChromaDcIndex[i])->value;
  return indexedLookup(totalZerosTable(i + 1), gTotalZerosIndex[i])->value;
}

int32_t VDParser::runBefore(int zerosLeft) {
  // zerosLeft 10, like any value above 7, reads the seventh table, gRunBefore[6].
  int i = clampIndex(zerosLeft, 1, 7) - 1;
  return indexedLookup(runBeforeTable(i + 1), gRunBeforeIndex[i])->value;
}

// On the first call it counts the zero bytes that end the buffer (byte 0 never counted) and caches
// the count, so last is the byte holding the stop bit. The answer is false only in that byte when
// the next bit is 1 and all after it are 0: a last byte 0x80 at bit 0 gives false, while 0xC0 has
// a 1 after the next bit and gives true.
bool VDParser::more_rbsp_data() {
  if (length <= 0) return false;
  if (trailingZeros < 0) {
    int32_t n = 0;
    while (n < length - 1 && data[length - 1 - n] == 0) ++n;
    trailingZeros = n;
  }
  int32_t last = length - trailingZeros - 1;
  if ((bitPos >> 3) != last || bitPos < 0) return true;
  // Inside the byte with the stop bit: a 1 bit followed by zeros ends the data.
  int bit = bitPos & 7;
  unsigned rest = data[last] & (0xFFu >> bit);
  if (rest == 0) return true;  // the next bit is 0 (and so are the others)
  bool nextIsOne = (rest >> (7 - bit)) & 1u;
  if (!nextIsOne) return true;
  return (rest & ((1u << (7 - bit)) - 1u)) != 0;
}

// Covers the bytes from crcStart up to, but not including, the byte holding the current bit, so a
// partly read byte is left out; a negative crcStart or a start past the position gives false
// without checking.
bool VDParser::checkCRC() {
  int32_t end = bitPos >> 3;
  if (crcStart < 0 || bitPos < 0 || end > length || crcStart > end) return false;
  VDCRCFast crc;
  return crc.check(static_cast<unsigned>(end - crcStart), data + crcStart);
}
