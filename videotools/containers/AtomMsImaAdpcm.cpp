// The items of the little-endian WAVEFORMATEX of an IMA ADPCM sound description.
#include "videotools/containers/AtomMsImaAdpcm.h"

#include "videotools/containers/QTDataBinary.h"
#include "videotools/containers/QTDataLittleEndianInt.h"
#include "videotools/containers/VDPacketQT.h"

AtomMsImaAdpcm::AtomMsImaAdpcm(VDPacketQT* owner) : AtomQT(owner) {
  long long extras = 0;
  if (owner != nullptr) extras = static_cast<long long>(owner->size) - owner->headerSize - 18;
  if (extras < 0) extras = 0;
  // Larger than any real extension; the atom bound stops the read anyway.
  if (extras > 65535) extras = 65535;
  items.add(new QTDataLittleEndianInt("Format", 2))
      .add(new QTDataLittleEndianInt("Channels", 2))
      .add(new QTDataLittleEndianInt("SamplesPerSecond", 4))
      .add(new QTDataLittleEndianInt("AverageBytesPerSecond", 4))
      .add(new QTDataLittleEndianInt("BlockAlign", 2))
      .add(new QTDataLittleEndianInt("BitsPerSample", 2))
      .add(new QTDataLittleEndianInt("CbSize", 2))
      .add(new QTDataBinary("Extras", static_cast<int>(extras)));
}
