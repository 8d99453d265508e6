// The items of a "tkhd" atom, with 32- or 64-bit times by its version.
#include "videotools/containers/AtomTKHD.h"

#include "videotools/containers/QTDataFixedPoint.h"
#include "videotools/containers/QTDataMatrix.h"
#include "videotools/containers/QTDataReserved.h"
#include "videotools/containers/QTDataTime.h"

// Does not call addTimesAndDuration: the track id sits between the times and the duration, and no
// time scale is kept.
void AtomTKHD::addBody(int wide) {
  // wide sizes only the two times and the duration; every other item is the same in both versions.
  items.add(new QTDataTime("CreationTime", wide))
      .add(new QTDataTime("ModificationTime", wide))
      .add(new QTDataInt("TrackId", 4))
      .add(new QTDataReserved(4))
      .add(new QTDataInt("Duration", wide))
      .add(new QTDataReserved(8))
      .add(new QTDataInt("Layer", 2))
      .add(new QTDataInt("AlternateGroup", 2))
      .add(new QTDataFixedPoint("Volume", 2))
      .add(new QTDataReserved(2))
      .add(new QTDataMatrix("Matrix", 36))
      .add(new QTDataFixedPoint("Width", 4))
      .add(new QTDataFixedPoint("Height", 4));
}
