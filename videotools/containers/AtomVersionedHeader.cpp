// Header atoms with version-wide times: the version and flags first, then the items they decide.
#include "videotools/containers/AtomVersionedHeader.h"

#include "videotools/containers/QTDataDuration.h"
#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataTime.h"

// Only the version and flags are known at construction; assign adds the rest.
AtomVersionedHeader::AtomVersionedHeader(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("Version", 1)).add(new QTDataFlags("Flags", 3));
}

void AtomVersionedHeader::assign(int length, unsigned char* data) {
  AtomQT::assign(length, data);
  // Acts once, only when exactly the first two items exist and both are read; after addBody the
  // count exceeds 2.
  if (items.count() != 2 || nextItem != 2) return;
  // Version 1 gives 8-byte times; any other version gives 4.
  addBody(static_cast<unsigned int>(*items.get("Version")) == 1 ? 8 : 4);
}

// The time-scale item is made before the duration so that the duration reads its units from it.
QTDataItem* AtomVersionedHeader::addTimesAndDuration(int wide) {
  QTDataItem* timeScale = new QTDataInt("TimeScale", 4);
  items.add(new QTDataTime("CreationTime", wide))
      .add(new QTDataTime("ModificationTime", wide))
      .add(timeScale)
      .add(new QTDataDuration("Duration", timeScale, wide));
  return timeScale;
}
