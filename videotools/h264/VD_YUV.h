#pragma once

#include <cstdint>

// One 4:2:0 picture position's luma and chroma values.
struct VD_YUV {
  uint8_t Y = 0;
  uint8_t Cb = 0;
  uint8_t Cr = 0;
};
