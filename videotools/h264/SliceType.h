#pragma once
// slice_type values 0-9 by kind; 5-9 say every slice of the picture is of that kind.
#include <cstdint>

inline bool sliceTypeIsP(int32_t t) { return t == 0 || t == 5 || t == 3 || t == 8; }
inline bool sliceTypeIsB(int32_t t) { return t == 1 || t == 6; }
inline bool sliceTypeIsI(int32_t t) { return t == 2 || t == 7; }
inline bool sliceTypeIsSP(int32_t t) { return t == 3 || t == 8; }
inline bool sliceTypeIsSI(int32_t t) { return t == 4 || t == 9; }
