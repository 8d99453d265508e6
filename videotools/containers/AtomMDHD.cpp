// The items of an "mdhd" atom, with 32- or 64-bit times by its version.
#include "videotools/containers/AtomMDHD.h"

#include "videotools/containers/QTDataInt.h"

void AtomMDHD::addBody(int wide) {
  addTimesAndDuration(wide);
  items.add(new QTDataInt("Language", 2)).add(new QTDataInt("Quality", 2));
}
