#pragma once

#include <memory>

#include "videotools/containers/MTSPacketGen.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDClockTime.h"
#include "videotools/core/VDVideoDesc.h"

class VDCodecDesc;
class VDPacketMTS;

// Program association and program map tables (with the HDMV descriptors of
// the streams added) 11 times a second, and PCR-only packets 33.33 times a
// second, each on its own clock.
class MTSPacketGenNonData : public MTSPacketGen {
 public:
  static constexpr int kPATPID = 0x0000;
  static constexpr int kPMTPID = 0x0100;
  static constexpr int kSITPID = 0x001F;
  static constexpr int kPCRPID = 0x1001;

  MTSPacketGenNonData();
  ~MTSPacketGenNonData() override = default;

  bool isDataStream() override { return false; }
  VDClockTime* getClock() override { return currentClock; }
  int createPackets(MTSPacketList& list) override;

  // Moves every clock on to the first tick at or after ms (those before stay
  // unmade): no tables or clock references for a stretch without data.
  void skipTo(double ms);

  void setAudio(int pid, VDCodecDesc& desc);
  void setVideo(int pid, VDCodecDesc& desc);

  // The packets themselves, each stamped with the given clock's time.
  VDPacketMTS* makePAT(const VDClockTime& clock);
  VDPacketMTS* makePMT(const VDClockTime& clock);
  VDPacketMTS* makePCR(const VDClockTime& clock);

  // HDMV stream attribute codes of the descriptions.
  static unsigned frameRateCode(double fps);
  static unsigned videoFormatCode(const VDVideoDesc& video);
  static unsigned aspectRatioCode(const VDVideoDesc& video);

  std::unique_ptr<VDClockTime> patClock;
  std::unique_ptr<VDClockTime> pmtClock;
  std::unique_ptr<VDClockTime> sitClock;
  std::unique_ptr<VDClockTime> pcrClock;
  VDClockTime* currentClock;
  int audioPID = 0;
  int videoPID = 0;
  std::unique_ptr<VDAudioDesc> audioDesc;
  std::unique_ptr<VDVideoDesc> videoDesc;

 private:
  VDPacketMTS* newPacket(int pid, const VDClockTime& clock) const;
  void writeVideoEntry(class VDWriter& w) const;
  void writeAudioEntry(class VDWriter& w) const;
};
