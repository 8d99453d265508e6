// The items of an "stsc" sample-to-chunk table.
#include "videotools/containers/AtomSTSC.h"

#include "videotools/containers/AtomSampleToChunk.h"
#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataTable.h"

// Version and flags, then a table of AtomSampleToChunk entries: first chunk, samples per chunk and
// description id.
AtomSTSC::AtomSTSC(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("Version", 1))
      .add(new QTDataFlags("Flags", 3))
      .add(new QTDataTable<AtomSampleToChunk>("table", owner));
}
