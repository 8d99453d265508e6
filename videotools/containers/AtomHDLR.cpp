// The items of an "hdlr" atom, and whether it is a media handler rather than a data handler.
#include "videotools/containers/AtomHDLR.h"

#include <cstring>

#include "videotools/containers/QTDataCountedString.h"
#include "videotools/containers/QTDataFlags.h"
#include "videotools/containers/QTDataString.h"

AtomHDLR::AtomHDLR(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("Version", 1))
      .add(new QTDataFlags("Flags", 3))
      .add(new QTDataString("ComponentType", 4))
      .add(new QTDataString("ComponentSubType", 4))
      .add(new QTDataFlags("ComponentManufacturer", 4))
      .add(new QTDataFlags("ComponentFlags", 4))
      .add(new QTDataFlags("ComponentFlagsMask", 4))
      .add(new QTDataCountedString("ComponentName"));
}

bool AtomHDLR::isMediaHandler() {
  if (nextItem < 4) return false;
  const char* type = items.get("ComponentType")->getString();
  return strcmp(type, "mhlr") == 0 || type[0] == '\0';
}
