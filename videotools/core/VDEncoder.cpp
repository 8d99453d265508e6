// Encoder start-up: keep the container, then start.
#include "videotools/core/VDEncoder.h"

void VDEncoder::init(VDContainer* source) {
  container = source;
  start();
}
