// The items of an "stsd" table, and whether a Microsoft ADPCM entry carries child atoms.
#include "videotools/containers/AtomSTSD.h"

#include "videotools/containers/AtomSampleDescription.h"
#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataTable.h"

AtomSTSD::AtomSTSD(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("Version", 1))
      .add(new QTDataFlags("Flags", 3))
      .add(new QTDataTable<AtomSampleDescription>("table", owner));
}

bool AtomSTSD::continuesWithChildren() {
  int n = getTableItemCount();
  for (int i = 0; i < n; i++) {
    AtomQT* entry = items.get("table")->getTableItem(i);
    if (entry->containsItem("Format") && isMsFormat(entry->getItem("Format")->getString())) return true;
  }
  return false;
}
