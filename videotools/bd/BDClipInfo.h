/*
 * The BDMV clip information record: the shared clip fields plus four of its own, all starting
 * empty or zero.
 */
#pragma once

#include <cstdint>

#include "videotools/bd/BDClipInfoBase.h"

// Model of a ".clpi" clip information file.
class BDClipInfo : public BDClipInfoBase {
 public:
  explicit BDClipInfo(int number);
  // Unlike the numbered constructor, this sets only the format "HDMV" and leaves the type
  // indicator and version empty.
  explicit BDClipInfo(const char* path);
  ~BDClipInfo() override = default;
  BDClipInfo(const BDClipInfo&) = default;
  BDClipInfo& operator=(const BDClipInfo&) = default;
  BDClipInfo(BDClipInfo&&) noexcept = default;
  BDClipInfo& operator=(BDClipInfo&&) noexcept = default;

  bool CC5 = false;
  uint32_t atcDeltaCount = 0;
  char followingClipName[6] = {};
  char followingCodecIdentifier[5] = {};
};
