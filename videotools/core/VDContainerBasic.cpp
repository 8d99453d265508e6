// The basic container's value shared by the stream threads, read and written under one lock.
#include "videotools/core/VDContainerBasic.h"

namespace {

Mutex& valueLock() {
  static Mutex lock;
  return lock;
}

}  // namespace

void VDContainerBasic::setValue(int, int v) {
  ScopedLock hold(&valueLock(), true);
  value = v;
}

int VDContainerBasic::exchangeValue(int, int v) {
  ScopedLock hold(&valueLock(), true);
  int previous = value;
  value = v;
  return previous;
}

int VDContainerBasic::getValue(int) {
  ScopedLock hold(&valueLock(), true);
  return value;
}
