// The items of an "mdhd" atom, with 32- or 64-bit times by its version.
#include "videotools/containers/AtomMDHD.h"

#include "videotools/containers/QTDataDuration.h"
#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataTime.h"

AtomMDHD::AtomMDHD(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("Version", 1)).add(new QTDataFlags("Flags", 3));
}

void AtomMDHD::assign(int length, unsigned char* data) {
  AtomQT::assign(length, data);
  if (items.count() != 2 || nextItem != 2) return;
  int wide = static_cast<unsigned int>(*items.get("Version")) == 1 ? 8 : 4;
  QTDataItem* timeScale = new QTDataInt("TimeScale", 4);
  items.add(new QTDataTime("CreationTime", wide))
      .add(new QTDataTime("ModificationTime", wide))
      .add(timeScale)
      .add(new QTDataDuration("Duration", timeScale, wide))
      .add(new QTDataInt("Language", 2))
      .add(new QTDataInt("Quality", 2));
}
