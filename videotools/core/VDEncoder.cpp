#include "videotools/core/VDEncoder.h"

void VDEncoder::init(VDContainer* source) {
  container = source;
  start();
}
