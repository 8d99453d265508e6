#pragma once

#include <cstdint>

#include "videotools/containers/mtsBase.h"

// Program map table: the first H.264 and the first LPCM/AC-3 stream, the PCR
// PID, and the HDMV video and audio descriptor codes.
class mtsPMT : public mtsBase {
 public:
  int getType() override { return 0; }
  void parseSection(VDParser& parser) override;

  bool hdmvRegistration = false;
  uint32_t video_format = 0;
  uint32_t frame_rate = 0;
  uint32_t aspect_ratio = 0;
  uint32_t audioChannels = 0;
  uint32_t audioBitsPerSample = 0;
  uint32_t audioRate = 0;  // bytes per second for LPCM, bits per second for AC-3
  uint32_t audioSampleRate = 0;
  uint32_t audioPresentationType = 0;  // HDMV LPCM descriptor's; 0 when absent
  uint32_t program_number = 0;
  uint32_t version_number = 0;
  uint32_t current_next_indicator = 0;
  uint32_t section_number = 0;
  uint32_t last_section_number = 0;
  uint32_t PCR_PID = 0;
  uint32_t program_info_length = 0;
  uint32_t videoPID = 0;
  uint32_t videoStreamType = 0;
  uint32_t audioPID = 0;
  uint32_t audioStreamType = 0;
  uint32_t CRC_32 = 0;

  // Lookups of the audio descriptors; an index outside a table gives 0.
  static uint32_t lpcmChannels(uint32_t presentationType);
  static uint32_t lpcmSampleRate(uint32_t code);
  static uint32_t lpcmBits(uint32_t code);
  static uint32_t ac3SampleRate(uint32_t code);
  static uint32_t ac3KbitRate(uint32_t code);
  static uint32_t ac3Channels(uint32_t code);

 private:
  // Reads one descriptor (level 1: program info, 2: a stream's loop) and
  // returns the bytes it took.
  int readDescriptor(VDParser& parser, int level);
  void readAC3Descriptor(VDParser& parser, int length);
};
