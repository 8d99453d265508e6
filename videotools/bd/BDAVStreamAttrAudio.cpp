// The 2-byte program form of a BDAV clip's audio attributes.
#include "videotools/bd/BDAVStreamAttrAudio.h"

#include "videotools/core/VDWriter.h"

void BDAVStreamAttrAudio::writeProgramAttributes(VDWriter& writer) {
  writer.writeBits(4, AudioPresentationType & 0x0F);
  writer.writeBits(4, SamplingFrequencyType & 0x0F);
  writer.writeBits(8, 0);
}
