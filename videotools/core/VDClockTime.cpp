// Time stamps: conversion between clocks, and the 90 kHz and 27 MHz PTS and PCR forms.
#include "videotools/core/VDClockTime.h"

namespace {

// Truncation toward zero that is defined for every double: NaN gives 0 and
// values beyond the 64-bit range saturate.
int64_t truncate64(double d) {
  // d != d holds only for NaN; the two bounds catch doubles that the cast to int64_t could not
  // represent.
  if (d != d) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// The value passes through 64 bits, so results past 32 bits keep only their low 32 bits instead of
// saturating.
uint32_t truncateU32(double d) { return static_cast<uint32_t>(truncate64(d)); }

}  // namespace

VDClockTime::VDClockTime(const VDClockTime& time, const VDClockTime& scale)
    : timeScale(scale.timeScale) {
  setFrom(time);
}

void VDClockTime::setFrom(const VDClockTime& other) {
  // Divides before scaling: 45000 ticks at 90000 re-expressed at a scale of 1000 gives 1000 * 0.5
  // = 500; the int32 step keeps the bit pattern of a negative result.
  double d = timeScale * (static_cast<double>(other.value) / other.timeScale);
  value = static_cast<uint32_t>(static_cast<int32_t>(truncate64(d)));
}

void VDClockTime::setPTS(unsigned, unsigned middle, unsigned low) {
  // Middle holds bits 29-15 and low holds bits 14-0, so middle * 32768 + low rebuilds them; middle
  // 2 and low 5 give 65541 ticks at 90 kHz.
  value = middle * 32768u + low;
  timeScale = 90000.0;
}

void VDClockTime::setPCR(unsigned, unsigned base, unsigned extension) {
  // The PCR counts 27 MHz ticks as base * 300 + extension; base 1 and extension 10 give 310 ticks.
  // The product is taken in 32 bits.
  value = base * 300u + extension;
  timeScale = 27000000.0;
}

uint64_t VDClockTime::get90kHz() const {
  // A time already in 90 kHz ticks is returned as it is; any other scale is converted in double
  // and truncated toward zero.
  if (timeScale == 90000.0) return value;
  return static_cast<uint64_t>(truncate64(static_cast<double>(value) * (90000.0 / timeScale)));
}

// The offset is added in seconds before scaling: value 90000 at 90 kHz with offsetMs 500 gives
// 135000 ticks, so middle is 4 and low is 3928.
void VDClockTime::getPTS(unsigned* high, unsigned* middle, unsigned* low, unsigned offsetMs) const {
  uint32_t t = truncateU32(90000.0 * (static_cast<double>(value) / timeScale +
                                      static_cast<double>(offsetMs) / 1000.0));
  *high = 0;
  *middle = t >> 15;
  *low = t & 0x7FFFu;
}

void VDClockTime::getPCR(unsigned* high, unsigned* base, unsigned* extension) const {
  // Base is the whole part of the time in 90 kHz ticks; the leftover fraction times 300 gives the
  // extension, which lies in 0 to 299.
  double b = 90000.0 * (0.36 + static_cast<double>(value) / timeScale);
  uint32_t whole = truncateU32(b);
  *high = 0;
  *base = whole;
  *extension = truncateU32(300.0 * (b - static_cast<double>(whole)));
}
