#pragma once

#include <cstdint>

// A time stamp: a tick count in a clock of timeScale ticks per second. The
// conversions evaluate in double in a fixed order; results outside the
// target integer range wrap (through a 64-bit value), they are not guarded.
class VDClockTime {
 public:
  explicit VDClockTime(double timeScale) : timeScale(timeScale) {}
  // time re-expressed in the clock of scale (as setFrom).
  VDClockTime(const VDClockTime& time, const VDClockTime& scale);
  VDClockTime(const VDClockTime&) = default;
  VDClockTime& operator=(const VDClockTime&) = default;

  double getMs() const { return (1000.0 * static_cast<double>(value)) / timeScale; }
  void setFrom(const VDClockTime& other);
  VDClockTime& operator++() {
    ++value;
    return *this;
  }
  VDClockTime& operator+=(unsigned n) {
    value += n;
    return *this;
  }

  // From the PTS/DTS fields of a PES header (bits 32-30, 29-15, 14-0); the
  // top three bits are not used.
  void setPTS(unsigned high, unsigned middle, unsigned low);
  // From the PCR fields; the top bit is not used.
  void setPCR(unsigned high, unsigned base, unsigned extension);

  uint64_t get90kHz() const;
  // PES time-stamp parts of this time plus offsetMs; high is always 0.
  void getPTS(unsigned* high, unsigned* middle, unsigned* low, unsigned offsetMs) const;
  // PCR of this time with a fixed lead of 0.36 s; high is always 0.
  void getPCR(unsigned* high, unsigned* base, unsigned* extension) const;

  uint32_t value = 0;
  double timeScale;
};
