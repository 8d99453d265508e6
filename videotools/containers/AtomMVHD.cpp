// The items of an "mvhd" atom, with 32- or 64-bit times by its version.
#include "videotools/containers/AtomMVHD.h"

#include "videotools/containers/QTDataDuration.h"
#include "videotools/containers/QTDataFixedPoint.h"
#include "videotools/containers/QTDataMatrix.h"
#include "videotools/containers/QTDataReserved.h"

// Runs once the version is read; wide is 8 for version 1 and otherwise 4, and it sizes only the
// times and duration.
void AtomMVHD::addBody(int wide) {
  // The time-scale item is kept so that each preview, poster, selection and current-time duration
  // below reads its units from that same item.
  QTDataItem* timeScale = addTimesAndDuration(wide);
  // Every item from here on is laid out the same for both versions.
  items.add(new QTDataFixedPoint("PreferredRate", 4))
      .add(new QTDataFixedPoint("PreferredVolume", 2))
      .add(new QTDataReserved(10))
      .add(new QTDataMatrix("Matrix", 36))
      .add(new QTDataDuration("PreviewTime", timeScale))
      .add(new QTDataDuration("PreviewDuration", timeScale))
      .add(new QTDataDuration("PosterTime", timeScale))
      .add(new QTDataDuration("SelectionTime", timeScale))
      .add(new QTDataDuration("SelectionDuration", timeScale))
      .add(new QTDataDuration("CurrentTime", timeScale))
      .add(new QTDataInt("NextTrackId", 4));
}
