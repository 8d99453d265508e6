// The items of a chunk-offset table, 32-bit ("stco") or 64-bit ("co64").
#include "videotools/containers/AtomSTCO.h"

#include "videotools/containers/AtomChunkOffset.h"
#include "videotools/containers/AtomChunkOffset64.h"
#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataTable.h"

AtomSTCO::AtomSTCO(VDPacketQT* owner, bool wide) : AtomQT(owner) {
  items.add(new QTDataInt("Version", 1)).add(new QTDataFlags("Flags", 3));
  if (wide)
    items.add(new QTDataTable<AtomChunkOffset64>("table", owner));
  else
    items.add(new QTDataTable<AtomChunkOffset>("table", owner));
}
