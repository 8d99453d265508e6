// An atom as the reader met it: reset and ownership of its parsed atom.
#include "videotools/containers/VDPacketQT.h"

#include "videotools/containers/AtomQT.h"

VDPacketQT::~VDPacketQT() { delete atom; }

void VDPacketQT::init() {
  size = 0;
  type[0] = type[1] = type[2] = type[3] = type[4] = 0;
  headerSize = 0;
  position = 0;
  atom = nullptr;
}
