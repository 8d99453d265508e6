// The items of an "mvhd" atom, with 32- or 64-bit times by its version.
#include "videotools/containers/AtomMVHD.h"

#include "videotools/containers/QTDataDuration.h"
#include "videotools/containers/QTDataFixedPoint.h"
#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataMatrix.h"
#include "videotools/containers/QTDataReserved.h"
#include "videotools/containers/QTDataTime.h"

AtomMVHD::AtomMVHD(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("Version", 1)).add(new QTDataFlags("Flags", 3));
}

void AtomMVHD::assign(int length, unsigned char* data) {
  AtomQT::assign(length, data);
  if (items.count() != 2 || nextItem != 2) return;
  int wide = static_cast<unsigned int>(*items.get("Version")) == 1 ? 8 : 4;
  QTDataItem* timeScale = new QTDataInt("TimeScale", 4);
  items.add(new QTDataTime("CreationTime", wide))
      .add(new QTDataTime("ModificationTime", wide))
      .add(timeScale)
      .add(new QTDataDuration("Duration", timeScale, wide))
      .add(new QTDataFixedPoint("PreferredRate", 4))
      .add(new QTDataFixedPoint("PreferredVolume", 2))
      .add(new QTDataReserved(10))
      .add(new QTDataMatrix("Matrix", 36))
      .add(new QTDataDuration("PreviewTime", timeScale))
      .add(new QTDataDuration("PreviewDuration", timeScale))
      .add(new QTDataDuration("PosterTime", timeScale))
      .add(new QTDataDuration("SelectionTime", timeScale))
      .add(new QTDataDuration("SelectionDuration", timeScale))
      .add(new QTDataDuration("CurrentTime", timeScale))
      .add(new QTDataInt("NextTrackId", 4));
}
