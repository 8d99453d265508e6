// Finds the "avcC" and "pasp" boxes in an H.264 sample description's extension.
#include "videotools/containers/QTDataAVC1.h"

#include "videotools/containers/AtomAVCC.h"
#include "videotools/containers/AtomPASP.h"

void QTDataAVC1::parseItems() {
  unsigned int boxSize = 0;
  if (unsigned char* body = findBox("avcC", &boxSize)) readChild("avcC", new AtomAVCC(nullptr), body, boxSize);
  if (unsigned char* body = findBox("pasp", &boxSize)) readChild("pasp", new AtomPASP(nullptr), body, boxSize);
}
