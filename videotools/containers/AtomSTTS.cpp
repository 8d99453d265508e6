// The items of an "stts" time-to-sample table.
#include "videotools/containers/AtomSTTS.h"

#include "videotools/containers/AtomTimeToSample.h"
#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataTable.h"

// Version and flags, then a table of AtomTimeToSample entries: a sample count and a sample
// duration each.
AtomSTTS::AtomSTTS(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("Version", 1))
      .add(new QTDataFlags("Flags", 3))
      .add(new QTDataTable<AtomTimeToSample>("table", owner));
}
