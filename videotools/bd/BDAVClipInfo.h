/*
 * The BDAV clip information record: the shared clip fields, made with format "TSHV", type "M2TS"
 * and version "0110", plus four BDAV fields that start at zero.
 */
#pragma once

#include <cstdint>

#include "videotools/bd/BDClipInfoBase.h"

// Model of a BDAV ".clpi" clip information file.
class BDAVClipInfo : public BDClipInfoBase {
 public:
  explicit BDAVClipInfo(int number);
  // Takes its number from the path's file name.
  explicit BDAVClipInfo(const char* path);
  ~BDAVClipInfo() override = default;
  BDAVClipInfo(const BDAVClipInfo&) = default;
  BDAVClipInfo& operator=(const BDAVClipInfo&) = default;
  BDAVClipInfo(BDAVClipInfo&&) noexcept = default;
  BDAVClipInfo& operator=(BDAVClipInfo&&) noexcept = default;

  uint8_t ClipBits = 0;
  uint8_t ClipFlag1 = 0;
  uint8_t ClipFlag2 = 0;
  uint32_t ClipWord = 0;
};
