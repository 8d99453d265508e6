#pragma once
// The standard's Clip3 and Clip1 (8-bit samples), shared by prediction, reconstruction and the
// loop filter; inline so the hot loops pay nothing for them.
#include <cstdint>

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
