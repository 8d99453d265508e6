/*
 * Declares the audio stream record: a presentation type, a sampling frequency and a three-letter
 * language code. Both on-disc forms begin with the same four bytes, so reading the program form
 * reuses the short-form reader, and a clone is filled through the program form.
 */
#pragma once

#include "videotools/bd/BDStreamAttributes.h"

// An audio stream (coding types 0x80 and 0x81).
class BDStreamAttrAudio : public BDStreamAttributes {
 public:
  void readAttributes(const unsigned char* bytes) override;
  void writeAttributes(unsigned char* bytes) override;
  void readProgramAttributes(const unsigned char* bytes) override { readAttributes(bytes); }
  void writeProgramAttributes(unsigned char* bytes) override;
  void writeProgramAttributes(VDWriter& writer) override { writeProgramBytes(writer); }
  void logDetails(const VDLogging& logging) const override;
  std::unique_ptr<BDStreamAttributes> clone() const override { return cloneAs<BDStreamAttrAudio>(); }

  uint32_t AudioPresentationType = 0;
  uint32_t SamplingFrequencyType = 0;
  // Three code bytes and a NUL, so the code logs as a string.
  char AudioLanguageCode[4] = {};
};
