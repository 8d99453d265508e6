#pragma once

#include "videotools/containers/AtomQT.h"

extern const char* videoFormatList[];
extern const char* audioFormatList[];

bool formatInList(const char** list, const char* format);
bool isVideoFormat(const char* format);
// The QuickTime type of Microsoft ADPCM: 'm', 's' and a 0 byte.
bool isMsFormat(const char* format);

// One sample description entry; its items after the first four depend on
// its format and, for sound, on its version, so it grows while it reads.
class AtomSampleDescription : public AtomQT {
 public:
  explicit AtomSampleDescription(VDPacketQT* packet);
  const char* getDescription() override { return "Sample Description Table Entry)"; }
  int getNextReadSize() override { return AtomQT::getNextReadSize(); }
  void assign(int length, unsigned char* data) override;

 private:
  uint32_t bytesRead = 0;
};
