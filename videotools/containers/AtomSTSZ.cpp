// The sample sizes of an "stsz" table: one constant size or one per sample.
#include "videotools/containers/AtomSTSZ.h"

#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataSampleSizeTable.h"

// The table is also kept as a field so the accessors below reach it without a lookup by name.
AtomSTSZ::AtomSTSZ(VDPacketQT* owner) : AtomQT(owner) {
  table = new QTDataSampleSizeTable("table", owner);
  items.add(new QTDataInt("Version", 1)).add(new QTDataFlags("Flags", 3)).add(table);
}

// A nonzero size from the table marks a constant size; zero means sizes are given per entry.
bool AtomSTSZ::isConstantSampleSize() { return table->getSampleSize() != 0; }

unsigned int AtomSTSZ::getConstantSampleSize() { return table->getSampleSize(); }

int AtomSTSZ::getSampleSizeCount() { return table->getTableItemCount(); }

unsigned int AtomSTSZ::getSampleSize(int i) {
  return static_cast<unsigned int>(*table->getTableItem(i)->getItem("Size"));
}

// A negative count from the table is reported as 0.
int AtomSTSZ::getSampleCount() { return table->getCount() < 0 ? 0 : table->getCount(); }
