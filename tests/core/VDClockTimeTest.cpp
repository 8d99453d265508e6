// Tests: time stamp conversions between clocks, PES and PCR fields, and out-of-range values.
#include "videotools/core/VDClockTime.h"

#include <gtest/gtest.h>

// Expected values were computed independently in double precision with the
// same order of operations, truncating toward zero.
TEST(VDClockTime, MillisecondsAnd90kHz) {
  struct Case {
    uint32_t value;
    double scale;
    double ms;
    uint64_t ticks90k;
  };
  // For example, 50 units at 25 per second is 2000 ms, or 180000 ticks at 90 kHz. Sub-tick results
  // truncate: 1 at 48000 gives 1.875 ticks, so 1, and 7 at 27 MHz gives 0.
  const Case cases[] = {
      {900000, 90000.0, 10000.0, 900000},
      {50, 25.0, 2000.0, 180000},
      {1, 48000.0, 0.020833333333333332, 1},
      {1001, 30000.0, 33.36666666666667, 3003},
      {3, 29.97, 100.10010010010011, 9009},
      {7, 27000000.0, 0.00025925925925925926, 0},
      {4294967295u, 90000.0, 47721858.833333336, 4294967295u},
  };
  for (const Case& c : cases) {
    VDClockTime t(c.scale);
    t.value = c.value;
    EXPECT_DOUBLE_EQ(t.getMs(), c.ms) << c.value << " @ " << c.scale;
    EXPECT_EQ(t.get90kHz(), c.ticks90k) << c.value << " @ " << c.scale;
  }
}

// setFrom rescales and overwrites the old value of 99. For example, 12345 at 44100 becomes 8.39 at
// 29.97, which truncates to 8. The two-clock constructor takes its scale from the second clock.
TEST(VDClockTime, SetFromAnotherClock) {
  struct Case {
    uint32_t value;
    double from, to;
    uint32_t result;
  };
  const Case cases[] = {
      {180000, 90000.0, 25.0, 50},       {90000, 90000.0, 48000.0, 48000},
      {1, 90000.0, 27000000.0, 300},     {1001, 30000.0, 90000.0, 3003},
      {12345, 44100.0, 29.97, 8},        {0, 25.0, 90000.0, 0},
  };
  for (const Case& c : cases) {
    VDClockTime source(c.from);
    source.value = c.value;
    VDClockTime target(c.to);
    target.value = 99;
    target.setFrom(source);
    EXPECT_EQ(target.value, c.result) << c.value;
    VDClockTime made(source, VDClockTime(c.to));
    EXPECT_EQ(made.value, c.result);
    EXPECT_EQ(made.timeScale, c.to);
  }
}

TEST(VDClockTime, CountingAndPesFields) {
  VDClockTime t(25.0);
  // ++ and += 4 both count in the clock's own units, giving 5.
  ++t;
  t += 4;
  EXPECT_EQ(t.value, 5u);
  t.setPTS(7, 1, 5);  // the top bits are dropped
  // The value is middle * 32768 + low, so 1 and 5 give 32773 and the high part is ignored. Setting
  // a PTS also switches the scale to 90 kHz.
  EXPECT_EQ(t.value, 32773u);
  EXPECT_EQ(t.timeScale, 90000.0);
  t.setPCR(1, 1000, 299);
  // The value is base * 300 + extension, so 1000 and 299 give 300299 at 27 MHz; the high part is
  // ignored.
  EXPECT_EQ(t.value, 300299u);
  EXPECT_EQ(t.timeScale, 27000000.0);

  struct Pts {
    uint32_t value;
    double scale;
    unsigned offsetMs;
    unsigned middle, low;
  };
  // The offset is added before splitting. For example, 0 ticks plus 2000 ms is 180000, which is 5
  // * 32768 + 16160.
  const Pts pts[] = {
      {0, 90000.0, 2000, 5, 16160},      {1, 25.0, 0, 0, 3600},
      {1, 25.0, 2000, 5, 19760},         {3, 29.97, 2000, 5, 25169},
      {100, 48000.0, 2000, 5, 16347},    {1u << 30, 90000.0, 0, 32768, 0},  // wider than 15 bits
  };
  for (const Pts& p : pts) {
    VDClockTime c(p.scale);
    c.value = p.value;
    unsigned high = 9, middle = 0, low = 0;
    c.getPTS(&high, &middle, &low, p.offsetMs);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(middle, p.middle) << p.value;
    EXPECT_EQ(low, p.low) << p.value;
  }
  // A PES time stamp of 2^30 ticks or more comes back modulo 2^30.
  VDClockTime wrap(90000.0);
  wrap.setPTS(1, 0x7FFF, 0x7FFF);
  EXPECT_EQ(wrap.value, (1u << 30) - 1);
}

TEST(VDClockTime, ProgramClockReferenceLeadsBy360ms) {
  struct Case {
    uint32_t value;
    double scale;
    unsigned base, extension;
  };
  // The clock is converted to 27 MHz and 360 ms is added, then split into base = ticks / 300 and
  // extension = ticks % 300. For example, 1 at 48000 is 562 ticks plus 9720000, giving 32401 and
  // 262. At 90000 the truncation lands one tick below 122400 * 300.
  const Case cases[] = {
      {0, 90000.0, 32400, 0},           {1, 48000.0, 32401, 262},
      {90000, 90000.0, 122399, 299},    {7, 25.0, 57600, 0},
      {123456789, 90000.0, 123489188, 299},
  };
  for (const Case& c : cases) {
    VDClockTime t(c.scale);
    t.value = c.value;
    unsigned high = 9, base = 0, extension = 0;
    t.getPCR(&high, &base, &extension);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(base, c.base) << c.value;
    EXPECT_EQ(extension, c.extension) << c.value;
  }
}

TEST(VDClockTime, OutOfRangeConversionsAreDefined) {
  // A zero scale and a value too large for 32 bits after rescaling only have to run through; no
  // result is checked.
  VDClockTime zeroScale(0.0);
  zeroScale.value = 5;
  (void)zeroScale.get90kHz();
  unsigned h, m, l;
  zeroScale.getPTS(&h, &m, &l, 0);
  zeroScale.getPCR(&h, &m, &l);
  VDClockTime big(1.0);
  big.value = 4000000000u;
  VDClockTime target(90000.0);
  target.setFrom(big);  // beyond 32 bits: wraps, no trap
  big.getPTS(&h, &m, &l, 0);
  SUCCEED();
}
