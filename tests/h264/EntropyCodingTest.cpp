// Tests: CABAC binarizations, engine and context rules, and CAVLC level escapes and corrupt counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/CabacDecoder.h"
#include "videotools/h264/CavlcDecoder.h"
#include "videotools/h264/VDBinFL.h"
#include "videotools/h264/VDBinMBType.h"
#include "videotools/h264/VDBinMBTypePair.h"
#include "videotools/h264/VDBinSubMBType.h"
#include "videotools/h264/VDBinTables.h"
#include "videotools/h264/VDBinU.h"
#include "videotools/h264/VDBinUEGk.h"
#include "videotools/h264/VDBinUEGkPair.h"
#include "videotools/h264/VDPicture.h"

namespace {

// Feeds bins to a binarization until it completes; returns the number of bins it took.
int feed(VDBinarization& b, const std::string& bins) {
  int used = 0;
  for (char c : bins) {
    b.set(c == '1');
    used++;
    if (b.checkMatch()) return used;
  }
  return -used;
}

// Runs a pair the way the element loop does: prefix, then the suffix when asked for.
int feedPair(VDBinarizationPair& p, const std::string& prefix, const std::string& suffix, bool* usedSuffix) {
  p.reset();
  EXPECT_EQ(feed(*p.prefix, prefix), int(prefix.size())) << prefix;
  *usedSuffix = p.useSuffix();
  if (*usedSuffix) {
    EXPECT_EQ(feed(*p.suffix, suffix), int(suffix.size())) << suffix;
  }
  return p.getValue();
}

struct Bits {
  std::vector<uint8_t> bytes;
  int count = 0;
  Bits& put(const std::string& s) {
    for (char c : s) {
      if (count % 8 == 0) bytes.push_back(0);
      if (c == '1') bytes.back() |= uint8_t(0x80 >> (count % 8));
      count++;
    }
    return *this;
  }
};

}  // namespace

TEST(CabacBinarization, FixedLengthAndUnaryForms) {
  VDBinFL fl(7, 0, 69);
  EXPECT_EQ(fl.fixedLength, 3);
  EXPECT_EQ(feed(fl, "101"), 3);
  EXPECT_EQ(fl.value, 5);

  struct Case {
    int cMax;
    bool signedMapping;
    const char* bins;
    int value;
  } cases[] = {
      {3, false, "111", 3}, {3, false, "10", 1}, {-1, false, "1110", 3}, {-1, true, "110", -1},
      {-1, true, "10", 1},   {-1, true, "0", 0},  {-1, true, "11110", -2},
  };
  for (const Case& c : cases) {
    VDBinU u(2, 60, c.cMax, c.signedMapping);
    EXPECT_EQ(feed(u, c.bins), int(std::strlen(c.bins))) << c.bins;
    EXPECT_EQ(u.value, c.value) << c.bins;
  }
}

TEST(CabacBinarization, UEGkPairsForLevelsAndMvd) {
  bool suffix = false;
  VDBinUEGkPair level(0, 0, 14, 1, 227);
  EXPECT_EQ(feedPair(level, "11111111111111", "0", &suffix), 14);
  EXPECT_TRUE(suffix);
  EXPECT_EQ(feedPair(level, "11111111111111", "101", &suffix), 16);
  EXPECT_EQ(feedPair(level, "1110", "", &suffix), 3);
  EXPECT_FALSE(suffix);

  VDBinUEGkPair mvd(3, 1, 9, 4, 40);
  EXPECT_EQ(feedPair(mvd, "10", "1", &suffix), -1);
  EXPECT_TRUE(suffix);
  EXPECT_EQ(feedPair(mvd, "0", "", &suffix), 0);
  EXPECT_FALSE(suffix);
  // 9 ones, then EG3: 0 and 3 bits 010, then sign 0: 9 + 2 = 11.
  EXPECT_EQ(feedPair(mvd, "111111111", "00100", &suffix), 11);
  // EG3 with one escape: 10 then 4 bits 0001 and sign 1: -(9 + 8 + 1).
  EXPECT_EQ(feedPair(mvd, "111111111", "1000011", &suffix), -18);
}

TEST(CabacBinarization, MbTypeTablesRoundTrip) {
  struct Table {
    int sliceType;
    const VDBinString* records;
    int count;
    bool sub;
  } tables[] = {
      {2, VDBinTables::mbTypeI, VDBinTables::kMbTypeI, false},
      {0, VDBinTables::mbTypeP, VDBinTables::kMbTypeP, false},
      {1, VDBinTables::mbTypeB, VDBinTables::kMbTypeB, false},
      {0, VDBinTables::subMbTypeP, VDBinTables::kSubMbTypeP, true},
      {1, VDBinTables::subMbTypeB, VDBinTables::kSubMbTypeB, true},
  };
  for (const Table& t : tables) {
    for (int v = 0; v < t.count; v++) {
      const VDBinString& r = t.records[v];
      if (r.length == 0) continue;
      std::string bins;
      for (int i = 0; i < r.length; i++) bins += r.bins[i] ? '1' : '0';
      VDBinMBType plain(t.sliceType, 0, 0);
      VDBinSubMBType sub(t.sliceType, 0, 0);
      VDBinarization& b = t.sub ? static_cast<VDBinarization&>(sub) : plain;
      EXPECT_EQ(feed(b, bins), r.length) << t.sliceType << " " << bins;
      EXPECT_EQ(b.value, v) << t.sliceType << " " << bins;
    }
  }
  bool suffix = false;
  VDBinMBTypePair p(new VDBinMBType(0, 2, 14), new VDBinMBType(2, 5, 17));
  EXPECT_EQ(feedPair(p, "1", "0", &suffix), 5);
  EXPECT_TRUE(suffix);
  EXPECT_EQ(feedPair(p, "011", "", &suffix), 1);
  EXPECT_FALSE(suffix);
  EXPECT_EQ(feedPair(p, "1", "11", &suffix), 30);  // I_PCM in a P slice
  VDBinMBTypePair b(new VDBinMBType(1, 3, 27), new VDBinMBType(2, 5, 32));
  EXPECT_EQ(feedPair(b, "111101", "100000", &suffix), 24);

  VDBinSubMBType wrong(2, 0, 0);
  wrong.set(1);
  try {
    wrong.checkMatch();
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "VDBinSubMBType::checkMatch - Illegal slice type");
  }
}

TEST(CabacEngine, DecisionsBypassTerminateAgainstHandRanges) {
  uint8_t zeros[8] = {};
  CabacEngine e;
  e.init(zeros, 8, 0);
  EXPECT_EQ(e.codIRange, 510u);
  EXPECT_EQ(e.bitPos(), 9);
  uint8_t state = 0;  // pStateIdx 0, valMPS 0
  EXPECT_EQ(e.decodeDecision(state), 0);
  EXPECT_EQ(e.codIRange, 270u);  // 510 - rangeTabLPS[0][3] (240)
  EXPECT_EQ(state, 2);           // pStateIdx 1
  EXPECT_EQ(e.decodeDecision(state), 0);
  EXPECT_EQ(e.codIRange, 284u);  // (270 - 128) doubled by one renormalisation
  EXPECT_EQ(e.bitPos(), 10);
  EXPECT_EQ(e.decodeTerminate(), 0);
  EXPECT_EQ(e.decodeBypass(), 0);

  uint8_t ones[8];
  std::memset(ones, 0xff, sizeof(ones));
  e.init(ones, 8, 0);
  EXPECT_EQ(e.codIOffset(), 511u);
  state = 0;
  EXPECT_EQ(e.decodeDecision(state), 1);  // LPS at pStateIdx 0 flips valMPS
  EXPECT_EQ(state, 1);
  EXPECT_EQ(e.codIRange, 480u);
  EXPECT_EQ(e.codIOffset(), 483u);  // (511 - 270) * 2 + 1
  EXPECT_EQ(e.decodeTerminate(), 1);
  EXPECT_EQ(e.codIRange, 478u);  // no renormalisation after a terminating 1

  // Never past the slice's last byte.
  std::vector<uint8_t> two(2, 0);
  e.init(two.data(), 2, 0);
  try {
    for (int i = 0; i < 100; i++) e.decodeBypass();
    FAIL();
  } catch (const VDException& ex) {
    EXPECT_STREQ(ex.getText(), "CABAC read past end of slice");
  }
}

// The engine's bit window against the same bits started on a byte boundary:
// every start offset within a byte, runs long enough for many refills, the
// position after each bin, and the refusal exactly at the end of the data.
TEST(CabacEngine, UnalignedStartsReadTheSameBinsAsAligned) {
  std::vector<uint8_t> bits(40);
  uint32_t x = 12345;
  for (auto& b : bits) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  for (int shift = 0; shift < 8; shift++) {
    // The same bit string behind `shift` leading ones.
    std::vector<uint8_t> shifted(bits.size() + 1, 0);
    for (size_t i = 0; i < bits.size() * 8; i++)
      if ((bits[i / 8] >> (7 - i % 8)) & 1) shifted[(i + shift) / 8] |= uint8_t(0x80 >> ((i + shift) % 8));
    for (int i = 0; i < shift; i++) shifted[0] |= uint8_t(0x80 >> i);
    CabacEngine a, b;
    a.init(bits.data(), int32_t(bits.size()), 0);
    b.init(shifted.data(), int32_t(bits.size() + (shift ? 1 : 0)), shift);
    uint8_t stateA[4] = {0, 20, 61, 126}, stateB[4] = {0, 20, 61, 126};
    for (int n = 0; n < 150; n++) {
      if (n % 3 == 2) {
        ASSERT_EQ(a.decodeBypass(), b.decodeBypass()) << "shift " << shift << " bin " << n;
      } else {
        ASSERT_EQ(a.decodeDecision(stateA[n & 3]), b.decodeDecision(stateB[n & 3])) << "shift " << shift;
      }
      ASSERT_EQ(a.bitPos() + shift, b.bitPos());
    }
    EXPECT_EQ(a.codIOffset(), b.codIOffset());
  }
  // Bypass bins take one bit each: the 312th after the 9 of the start is one too many.
  CabacEngine e;
  e.init(bits.data(), int32_t(bits.size()), 0);
  for (int n = 0; n < 311; n++) e.decodeBypass();
  EXPECT_EQ(e.bitPos(), 320);
  EXPECT_THROW(e.decodeBypass(), VDException);
}

TEST(CabacContexts, InitialisationFromMN) {
  VDPicture pic(0);
  pic.setup(2, 2, 0);
  CabacDecoder p(&pic, 26, 0, 0, nullptr);
  p.initContextGroup(0);
  EXPECT_EQ(p.contexts[11], (6 << 1) | 1);  // m 23, n 33: preCtxState 70
  CabacDecoder i(&pic, 26, 2, 7, nullptr);  // I slices ignore cabac_init_idc
  i.initContextGroup(3);
  CabacDecoder i0(&pic, 26, 0, 2, nullptr);
  i0.initContextGroup(3);
  for (int k = 0; k < 1024; k++) ASSERT_EQ(i.contexts[k], i0.contexts[k]) << k;
  // ctxIdx 105, I column m -7, n 93 at QP 26: preCtxState 81.
  EXPECT_EQ(i.contexts[105], ((81 - 64) << 1) | 1);
  EXPECT_THROW(CabacDecoder(&pic, 26, 3, 0, nullptr), VDException);
}

namespace {

// The decoding engine as clause 9.3.3.2 writes it: 9-bit codIOffset, one bit read at a time.
struct PlainEngine {
  const uint8_t* data;
  int64_t length, pos;
  uint32_t range = 510, offset = 0;
  PlainEngine(const uint8_t* d, int64_t n, int64_t start) : data(d), length(n * 8), pos(start) {
    for (int i = 0; i < 9; i++) offset = (offset << 1) | bit();
  }
  uint32_t bit() {
    if (pos >= length) throw VDException("CABAC read past end of slice");
    uint32_t b = (data[pos >> 3] >> (7 - (pos & 7))) & 1;
    pos++;
    return b;
  }
  void renorm() {
    while (range < 256) {
      range <<= 1;
      offset = (offset << 1) | bit();
    }
  }
  int decision(uint8_t& state) {
    int p = state >> 1, mps = state & 1;
    uint32_t lps = CabacTables::rangeTabLPS[p][(range >> 6) & 3];
    range -= lps;
    int bin;
    if (offset >= range) {
      bin = 1 - mps;
      offset -= range;
      range = lps;
      if (p == 0) mps = 1 - mps;
      p = CabacTables::transIdxLPS[p];
    } else {
      bin = mps;
      p = CabacTables::transIdxMPS[p];
    }
    state = uint8_t(p << 1 | mps);
    renorm();
    return bin;
  }
  int bypass() {
    offset = (offset << 1) | bit();
    if (offset >= range) {
      offset -= range;
      return 1;
    }
    return 0;
  }
  int terminate() {
    range -= 2;
    if (offset >= range) return 1;
    renorm();
    return 0;
  }
};

}  // namespace

// Random bits and random element mixes, including runs of highly skewed
// contexts (long renormalisations) and bypass runs, to the end of the data:
// the same bins, states, positions and refusal as the plain engine.
TEST(CabacEngine, SameBinsAsThePlainEngine) {
  uint32_t x = 987654321;
  auto rnd = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> bytes(1 + rnd() % 64);
    const int fill = round % 3;  // random, all zeros, nearly all ones
    for (auto& b : bytes) b = fill == 0 ? uint8_t(rnd()) : fill == 1 ? 0 : 0xfe;
    const int64_t start = std::min<int64_t>(rnd() % 17, int64_t(bytes.size()) * 8);
    std::unique_ptr<PlainEngine> plain;
    CabacEngine fast;
    bool plainThrew = false, fastThrew = false;
    try {
      plain = std::make_unique<PlainEngine>(bytes.data(), int64_t(bytes.size()), start);
    } catch (const VDException&) {
      plainThrew = true;
    }
    try {
      fast.init(bytes.data(), int32_t(bytes.size()), start);
    } catch (const VDException&) {
      fastThrew = true;
    }
    ASSERT_EQ(plainThrew, fastThrew) << "round " << round;
    // An encoder never starts codIOffset at 510 or 511.
    if (plainThrew || plain->offset >= 510) continue;
    uint8_t statesPlain[8], statesFast[8];
    for (int i = 0; i < 8; i++) statesPlain[i] = statesFast[i] = uint8_t(i < 2 ? 124 + i : rnd() % 128);
    for (int n = 0; n < 2000; n++) {
      const uint32_t kind = rnd() % 16;
      int a = -1, b = -1;
      // Kind 4: a run of one context while its bins are 1, as a level's prefix
      // reads it; every other one on a context near certain of 1, for long runs.
      const int limit = int(rnd() % 16);
      const int runContext = n % 2 ? 1 : 4;
      try {
        if (kind == 4) {
          a = 0;
          while (a < limit && plain->decision(statesPlain[runContext])) a++;
        } else {
          a = kind == 0 ? plain->terminate() : kind < 4 ? plain->bypass() : plain->decision(statesPlain[kind & 7]);
        }
      } catch (const VDException&) {
        plainThrew = true;
      }
      try {
        if (kind == 4) {
          CabacEngine::Local run(fast);
          b = run.decodeOnes(statesFast[runContext], limit);
          run.store();
        } else {
          b = kind == 0 ? fast.decodeTerminate() : kind < 4 ? fast.decodeBypass() : fast.decodeDecision(statesFast[kind & 7]);
        }
      } catch (const VDException& e) {
        EXPECT_STREQ(e.getText(), "CABAC read past end of slice");
        fastThrew = true;
      }
      ASSERT_EQ(plainThrew, fastThrew) << "round " << round << " bin " << n;
      if (plainThrew) break;
      ASSERT_EQ(a, b) << "round " << round << " bin " << n;
      if (a == 1 && kind == 0) break;  // a terminating 1 ends the engine's use
      ASSERT_EQ(plain->range, fast.codIRange);
      ASSERT_EQ(plain->offset, fast.codIOffset());
      ASSERT_EQ(plain->pos, fast.bitPos());
      ASSERT_EQ(0, std::memcmp(statesPlain, statesFast, sizeof(statesPlain)));
    }
  }
}

namespace {

// A picture of w x h macroblocks with a CABAC decoder positioned on macroblock cur.
struct CabacSetup {
  VDPicture pic{0};
  std::unique_ptr<CabacDecoder> d;
  CabacSetup(int w, int h, int sliceType, int cur) {
    pic.setup(w, h, 0);
    // As parsing starts every record; set-up alone leaves what a reused record held.
    for (int n = 0; n < w * h; n++) {
      pic.macroblocks[n].slice_type = sliceType;
      pic.macroblocks[n].clearParsed();
    }
    d = std::make_unique<CabacDecoder>(&pic, 26, 0, sliceType, nullptr);
    pic.currentMacroblock = cur;
  }
  VDMacroBlock& mb(int n) { return pic.macroblocks[n]; }
};

}  // namespace

TEST(CabacContexts, MvdAndRefIdxFromNeighbours) {
  struct Case {
    int a, b, inc;
  } cases[] = {{1, 1, 0}, {2, 1, 1}, {16, 16, 1}, {20, 13, 2}};
  for (const Case& c : cases) {
    CabacSetup s(2, 2, 0, 3);
    for (int n : {1, 2, 3}) s.mb(n).setMbType(0);  // P_L0_16x16
    s.mb(2).partition[VDMacroBlock::kMvdL0] = int16_t(-c.a);
    s.mb(1).partition[VDMacroBlock::kMvdL0] = int16_t(c.b);
    VDBinU bin(4, 40, 9, false);
    ResidualIndex r{8, 0, 0};
    s.d->currentElement = SE_Mvd;
    EXPECT_EQ(s.d->getCtxIdx(&bin, &r), 40 + c.inc) << c.a << "+" << c.b;
  }
  CabacSetup s(2, 2, 0, 3);
  for (int n : {1, 2, 3}) s.mb(n).setMbType(0);
  s.mb(2).partition[VDMacroBlock::kRefIdx] = 1;  // A: ref_idx_l0 1
  s.mb(1).partition[VDMacroBlock::kRefIdx] = 2;  // B: ref_idx_l0 2
  VDBinU bin(2, 54, -1, false);
  ResidualIndex r{6, 0, 0};
  EXPECT_EQ(s.d->getCtxIdx(&bin, &r), 54 + 3);
  s.mb(1).setSkip(true);  // a skipped neighbour counts 0
  EXPECT_EQ(s.d->getCtxIdx(&bin, &r), 54 + 1);
}

TEST(CabacContexts, MacroblockLevelRules) {
  {  // B mb_type prefix: bin 1 uses 30; bin 2 uses 31 after a 1, 32 after a 0.
    CabacSetup s(1, 1, 1, 0);
    VDBinMBType b(1, 3, 27);
    b.set(1);
    EXPECT_EQ(s.d->getCtxIdx(&b, nullptr), 30);
    b.set(1);
    EXPECT_EQ(s.d->getCtxIdx(&b, nullptr), 31);
    b.clear();
    b.set(1);
    b.set(0);
    EXPECT_EQ(s.d->getCtxIdx(&b, nullptr), 32);
  }
  {  // mb_qp_delta after an Intra_16x16 macroblock with a non-zero delta and no coded blocks.
    CabacSetup s(2, 1, 2, 1);
    s.mb(0).setMbType(1);
    s.mb(0).mb_qp_delta = 3;
    VDBinU b(2, 60, -1, true);
    EXPECT_EQ(s.d->getCtxIdx(&b, nullptr), 61);
    s.pic.currentSliceStart = 1;  // previous macroblock in another slice
    EXPECT_EQ(s.d->getCtxIdx(&b, nullptr), 60);
  }
  {  // coded_block_pattern prefix bin 3 reads bins 1 and 2 of the same macroblock.
    CabacSetup s(1, 1, 2, 0);
    VDBinFL b(15, 3, 73);
    b.set(1);
    b.set(0);
    b.set(1);
    EXPECT_EQ(s.d->getCtxIdx(&b, nullptr), 73 + 0 + 2 * 1);
  }
  {  // mb_skip_flag counts neighbours that are not skipped.
    CabacSetup s(2, 2, 0, 3);
    s.mb(1).setMbType(0);
    s.mb(2).setSkip(true);
    VDBinFL b(1, 0, 11);
    EXPECT_EQ(s.d->getCtxIdx(&b, nullptr), 12);
  }
}

TEST(CabacContexts, CodedBlockFlagNeighbours) {
  {  // Left picture edge: a missing neighbour counts 1 for intra, 0 for inter.
    CabacSetup s(1, 1, 2, 0);
    s.mb(0).setMbType(0);
    ResidualIndex r{2, 0, 0};
    EXPECT_EQ(s.d->codedBlockFlagCtxIdxInc(2, &r), 3);
    CabacSetup p(1, 1, 0, 0);
    p.mb(0).setMbType(0);
    EXPECT_EQ(p.d->codedBlockFlagCtxIdxInc(2, &r), 0);
  }
  {  // An 8x8-transform neighbour with its coded_block_pattern bit set counts 1.
    CabacSetup s(2, 1, 2, 1);
    s.mb(0).setMbType(0);
    s.mb(0).transform_size_8x8_flag = 1;
    s.mb(0).coded_block_pattern = 2;  // 8x8 block 1 (top right) coded
    s.mb(1).setMbType(0);
    ResidualIndex r{2, 0, 0};
    EXPECT_EQ(s.d->codedBlockFlagCtxIdxInc(2, &r), 1 + 2 * 1);
    s.mb(0).coded_block_pattern = 1;
    EXPECT_EQ(s.d->codedBlockFlagCtxIdxInc(2, &r), 0 + 2 * 1);
  }
}

// The per-macroblock masks residual_block reads against the clause's rule block by block:
// random pictures of inter, I_NxN (4x4 and 8x8), Intra_16x16, I_PCM and skipped
// macroblocks with random coded_block_patterns, every block read in residual order.
TEST(CabacContexts, CodedBlockFlagMasksAgreeWithTheRule) {
  uint32_t x = 4242;
  auto rnd = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
  int compared = 0;
  for (int round = 0; round < 200; round++) {
    CabacSetup s(4, 3, 0, 0);
    for (int addr = 0; addr < 12; addr++) {
      VDMacroBlock& mb = s.mb(addr);
      const uint32_t kind = rnd() % 6;
      if (kind == 0) {
        mb.setSkip(true);
      } else if (kind == 1) {
        mb.setMbType(30);  // I_PCM
      } else if (kind == 2) {
        mb.setMbType(6 + int(rnd() % 24));  // Intra_16x16
      } else {
        mb.setMbType(kind == 3 ? 5 : int(rnd() % 4));  // I_NxN or inter
        mb.coded_block_pattern = int(rnd() % 48);
        mb.transform_size_8x8_flag = uint8_t(rnd() % 3 == 0);
      }
      s.pic.currentMacroblock = addr;
      s.d->newMacroblock();
      if (mb.isSkipped() || mb.isPCM()) continue;
      std::vector<ResidualIndex> blocks;
      if (mb.isIntra16x16()) blocks.push_back({0, 0, 0});
      for (int blk = 0; blk < 16; blk++) {
        if (!((mb.CodedBlockPatternLuma() >> (blk >> 2)) & 1)) continue;
        if (mb.isIntra16x16()) blocks.push_back({1, blk, 0});
        else if (!mb.transform_size_8x8_flag) blocks.push_back({2, blk, 0});
      }
      const int chroma = mb.CodedBlockPatternChroma();
      for (int c = 0; c < 2 && chroma; c++) blocks.push_back({3, c, 0});
      for (int c = 0; c < 2 && chroma == 2; c++)
        for (int b4 = 0; b4 < 4; b4++) blocks.push_back({4, c, b4});
      for (const ResidualIndex& r : blocks) {
        ResidualIndex copy = r;
        ASSERT_EQ(s.d->codedBlockFlagCtxIdxInc(r.ctxBlockCat, &copy), s.d->fastCodedBlockFlagCtxIdxInc(r.ctxBlockCat, r))
            << "round " << round << " macroblock " << addr << " cat " << r.ctxBlockCat << " block " << r.index << "/"
            << r.subIndex;
        s.d->recordCodedBlockFlag(r.ctxBlockCat, r, rnd() % 2 == 0);
        compared++;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

namespace {

// residual_block_cabac as the syntax and the context rules write it, bin by bin
// on the plain engine: coded_block_flag (its ctxIdxInc given), the significance
// map, then coeff_abs_level_minus1 (truncated unary to 14, then Exp-Golomb k=0)
// and the sign of each level in reverse scan order.
void plainResidualBlock(PlainEngine& e, uint8_t* ctx, int cat, int cbfInc, bool field, short* levels, int startIdx,
                        int endIdx, int maxNumCoeff) {
  static const int kCbfOffset[6] = {0, 4, 8, 12, 16, 0};
  static const int kSigOffset[6] = {0, 15, 29, 44, 47, 0};
  static const int kAbsOffset[6] = {0, 10, 20, 30, 39, 0};
  if (maxNumCoeff != 64 && !e.decision(ctx[85 + kCbfOffset[cat] + cbfInc])) return;
  const int sig = (cat == 5 ? (field ? 436 : 402) : (field ? 277 : 105)) + kSigOffset[cat];
  const int last = (cat == 5 ? (field ? 451 : 417) : (field ? 338 : 166)) + kSigOffset[cat];
  const int abs = (cat == 5 ? 426 : 227) + kAbsOffset[cat];
  std::vector<int> significant;
  int numCoeff = endIdx + 1;
  for (int i = startIdx; i < numCoeff - 1; i++) {
    const int sigInc = cat == 5 ? CabacTables::sigLast8x8[i][field ? 1 : 0] : cat == 3 ? std::min(i, 2) : i;
    const int lastInc = cat == 5 ? CabacTables::sigLast8x8[i][2] : cat == 3 ? std::min(i, 2) : i;
    if (!e.decision(ctx[sig + sigInc])) continue;
    significant.push_back(i);
    if (e.decision(ctx[last + lastInc])) numCoeff = i + 1;
  }
  if (significant.empty() || significant.back() != numCoeff - 1) significant.push_back(numCoeff - 1);
  int eq1 = 0, gt1 = 0;
  for (int n = int(significant.size()) - 1; n >= 0; n--) {
    int prefix = 0;
    while (prefix < 14) {
      const int inc = prefix == 0 ? (gt1 != 0 ? 0 : std::min(4, 1 + eq1)) : 5 + std::min(4 - (cat == 3 ? 1 : 0), gt1);
      if (!e.decision(ctx[abs + inc])) break;
      prefix++;
    }
    int value = prefix;
    if (prefix == 14) {
      int k = 0;
      while (e.bypass()) value += 1 << k++;
      while (k-- > 0) value += e.bypass() << k;
    }
    const int level = value + 1;
    levels[significant[n]] = short(e.bypass() ? -level : level);
    if (level == 1) eq1++;
    else gt1++;
  }
}

}  // namespace

// Random blocks of every kind against the plain reading: random slice data,
// random context states (some rounds with the level contexts near certainty, so
// that long prefixes and escapes come up), frame and field maps, sub-ranges of
// the scan, and data that runs out. Levels, every context, the engine's place.
TEST(CabacResidual, BlocksDecodeAsTheSyntaxReadsThem) {
  uint32_t x = 20240611;
  auto rnd = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
  struct Kind {
    int cat, maxNumCoeff;
  };
  static const Kind kKinds[] = {{0, 16}, {1, 15}, {2, 16}, {3, 4}, {4, 15}, {5, 64}};
  int blocks = 0, coded = 0, escapes = 0, refused = 0;
  for (int round = 0; round < 3000; round++) {
    const Kind kind = kKinds[round % 6];
    const bool field = (round / 6) % 2 == 1;
    int startIdx = 0, endIdx = kind.maxNumCoeff - 1;
    if (round % 5 == 4 && kind.cat != 3) {
      startIdx = int(rnd() % kind.maxNumCoeff);
      endIdx = startIdx + int(rnd() % (kind.maxNumCoeff - startIdx));
    }
    std::vector<uint8_t> bytes(round % 7 == 6 ? 1 + rnd() % 6 : 96);
    for (auto& b : bytes) b = uint8_t(rnd());
    CabacSetup s(1, 1, 2, 0);
    s.mb(0).setMbType(kind.cat == 0 || kind.cat == 1 ? 6 : 5);
    s.d->newMacroblock();
    s.d->field = field;
    const bool skewed = round % 4 == 3;
    for (int i = 0; i < 1024; i++) s.d->contexts[i] = uint8_t(rnd() % 128);
    if (skewed)
      for (int i = 227; i < 276; i++) s.d->contexts[i] = uint8_t(124 + rnd() % 4) | 1;
    if (skewed)
      for (int i = 426; i < 436; i++) s.d->contexts[i] = uint8_t(124 + rnd() % 4) | 1;
    std::vector<uint8_t> plainContexts(s.d->contexts.get(), s.d->contexts.get() + 1024);
    ResidualIndex r{kind.cat, kind.cat == 3 ? int(rnd() % 2) : int(rnd() % 4), kind.cat == 4 ? int(rnd() % 4) : 0};
    ResidualIndex forInc = r;
    const int cbfInc = kind.maxNumCoeff == 64 ? 0 : s.d->codedBlockFlagCtxIdxInc(kind.cat, &forInc);
    std::vector<short> fast(64, 0), plain(64, 0);
    bool fastThrew = false, plainThrew = false;
    std::unique_ptr<PlainEngine> e;
    try {
      s.d->engine.init(bytes.data(), int32_t(bytes.size()), 0);
      e = std::make_unique<PlainEngine>(bytes.data(), int64_t(bytes.size()), 0);
      if (e->offset >= 510) continue;  // no encoder starts there
      VDParser p(bytes.data(), unsigned(bytes.size()), nullptr);
      s.d->residual_block(&r, fast.data(), startIdx, endIdx, kind.maxNumCoeff, p);
    } catch (const VDException& ex) {
      EXPECT_STREQ(ex.getText(), "CABAC read past end of slice");
      fastThrew = true;
    }
    if (!e) continue;
    try {
      plainResidualBlock(*e, plainContexts.data(), kind.cat, cbfInc, field, plain.data(), startIdx, endIdx,
                         kind.maxNumCoeff);
    } catch (const VDException&) {
      plainThrew = true;
    }
    ASSERT_EQ(plainThrew, fastThrew) << "round " << round;
    blocks++;
    if (plainThrew) {
      refused++;
      continue;
    }
    ASSERT_EQ(plain, fast) << "round " << round << " cat " << kind.cat;
    ASSERT_EQ(0, std::memcmp(plainContexts.data(), s.d->contexts.get(), 1024)) << "round " << round;
    ASSERT_EQ(e->range, s.d->engine.codIRange) << "round " << round;
    ASSERT_EQ(e->offset, s.d->engine.codIOffset()) << "round " << round;
    ASSERT_EQ(e->pos, s.d->engine.bitPos()) << "round " << round;
    coded += std::any_of(plain.begin(), plain.end(), [](short v) { return v != 0; }) ? 1 : 0;
    escapes += std::any_of(plain.begin(), plain.end(), [](short v) { return v > 15 || v < -15; }) ? 1 : 0;
  }
  EXPECT_GT(blocks, 2500);
  EXPECT_GT(coded, 1000);
  EXPECT_GT(escapes, 50);
  EXPECT_GT(refused, 20);
}

namespace {

// One macroblock at the picture's corner decodes a 4x4 block with nC 0.
std::vector<short> cavlcBlock(const std::string& bits) {
  VDPicture pic(0);
  pic.setup(1, 1, 0);
  pic.macroblocks[0].clearParsed();
  pic.macroblocks[0].slice_type = 2;
  pic.macroblocks[0].setMbType(0);
  pic.currentMacroblock = 0;
  CavlcDecoder d(&pic, 2, nullptr);
  Bits b;
  b.put(bits).put("1");
  VDParser p(b.bytes.data(), unsigned(b.bytes.size()), nullptr);
  std::vector<short> levels(16, 7);
  ResidualIndex r{2, 0, 0};
  d.residual_block(&r, levels.data(), 0, 15, 16, p);
  EXPECT_EQ(pic.macroblocks[0].totalCoeff[0], 1);
  return levels;
}

}  // namespace

// level_prefix zeros, its stop bit, then the suffix. Built by appending: g++ 12
// warns falsely on chains of std::string + literal.
static std::string levelBits(int prefix, const std::string& suffix) {
  std::string s(prefix, '0');
  s.append("1").append(suffix);
  return s;
}

TEST(CavlcResidual, LevelEscapes) {
  // coeff_token 000101 (TotalCoeff 1, no trailing ones), a level, total_zeros 1 (none).
  struct Case {
    std::string level;
    short value;
  } cases[] = {
      {levelBits(14, "0101"), -11},                   // prefix 14, 4-bit suffix 5: levelCode 21
      {levelBits(15, std::string(12, '0')), 17},      // prefix 15: + 15, levelCode 32
      {levelBits(16, std::string(13, '0')), 2065},    // prefix 16: + (1 << 13) - 4096
      {"1", 2},                               // first non-trailing level grows by one
  };
  for (const Case& c : cases) {
    std::string bits = "000101";
    bits.append(c.level).append("1");
    std::vector<short> levels = cavlcBlock(bits);
    EXPECT_EQ(levels[0], c.value) << c.level;
    for (int i = 1; i < 16; i++) EXPECT_EQ(levels[i], 0) << c.level;
  }
}

TEST(CavlcResidual, CorruptCountsAreRefused) {
  VDPicture pic(0);
  pic.setup(1, 1, 0);
  pic.macroblocks[0].clearParsed();
  pic.macroblocks[0].slice_type = 2;
  pic.macroblocks[0].setMbType(1);
  pic.currentMacroblock = 0;
  CavlcDecoder d(&pic, 2, nullptr);
  // coeff_token TotalCoeff 16 (three trailing ones, nC 0) in an AC block of 15 coefficients.
  Bits b;
  b.put("0000000000001000").put("000").put("1");
  VDParser p(b.bytes.data(), unsigned(b.bytes.size()), nullptr);
  short levels[15];
  ResidualIndex r{1, 0, 0};
  EXPECT_THROW(d.residual_block(&r, levels, 0, 14, 15, p), VDException);
}

// The element readers that skip the generic element loop must read the same bins with the same
// contexts as the loop does from the binarization tables: same values, same engine and contexts after.
TEST(CabacElements, DirectReadersAgreeWithTheElementLoop) {
  uint32_t x = 24680;
  auto rnd = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
  for (int sliceType : {0, 1, 2}) {
    for (int round = 0; round < 20; round++) {
      std::vector<uint8_t> bytes(4096);
      for (auto& b : bytes) b = uint8_t(rnd());
      CabacSetup direct(2, 2, sliceType, 3), loop(2, 2, sliceType, 3);
      VDParser pd(bytes.data(), unsigned(bytes.size()), nullptr), pl(bytes.data(), unsigned(bytes.size()), nullptr);
      direct.d->prepare(pd);
      loop.d->prepare(pl);
      for (int n = 0; n < 200; n++) {
        const int kind = sliceType == 2 ? 0 : int(rnd() % 2);
        if (kind == 0) {
          int16_t got[16], want[16];
          const int blocks = rnd() % 2 ? 16 : 4;
          direct.d->decodeIntraPredModes(pd, got, blocks);
          for (int i = 0; i < blocks; i++)
            want[i] = int16_t(loop.d->decode(SE_PrevIntra4x4PredModeFlag, pl, nullptr)
                                  ? -1
                                  : loop.d->decode(SE_RemIntra4x4PredMode, pl, nullptr));
          ASSERT_EQ(0, std::memcmp(got, want, size_t(blocks) * sizeof(int16_t))) << sliceType << " " << round;
        } else {
          ASSERT_EQ(direct.d->decodeSubMbType(pd), loop.d->decode(SE_SubMbType, pl, nullptr))
              << sliceType << " " << round << " " << n;
        }
        ASSERT_EQ(direct.d->engine.codIRange, loop.d->engine.codIRange);
        ASSERT_EQ(direct.d->engine.value, loop.d->engine.value);
        ASSERT_EQ(direct.d->engine.bitPos(), loop.d->engine.bitPos());
        ASSERT_EQ(0, std::memcmp(direct.d->contexts.get(), loop.d->contexts.get(), 1024));
      }
    }
  }
}
