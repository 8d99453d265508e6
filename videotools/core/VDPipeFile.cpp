// The in-process pipe: its ring, blocking reads and writes, stepping back and the open state of both ends.
#include "videotools/core/VDPipeFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "videotools/core/VDException.h"
#include "videotools/core/VDPipeIn.h"
#include "videotools/core/VDPipeOut.h"

namespace {
// Timeout for every wait in read, write and reserve; each of them loops and checks its condition
// again after waking, so a notify that comes before the wait costs at most 50 ms.
constexpr std::chrono::milliseconds kPoll(VDPipeFile::kPollMs);
}

// The name keeps only what follows the last separator. A separator in the last position is never
// examined: "a/b/" gives "b/", and "dir/" stays "dir/". snprintf cuts the name to 511 characters.
VDPipeFile::VDPipeFile(const char* path, bool withoutStore) {
  const char* full = path ? path : "";
  const size_t length = std::strlen(full);
  // The part after the last separator; one in the last position does not count.
  const char* base = full;
  for (size_t i = 0; i + 1 < length; ++i) {
    if (full[i] == '/' || full[i] == '\\') base = full + i + 1;
  }
  std::snprintf(name, sizeof(name), "%s", base);
  // Without a store, read, write and reserve return at once and both ends stay null until
  // createStore is called.
  if (!withoutStore) createStore();
}

VDPipeFile::~VDPipeFile() { destroyStore(); }

VDPipeIn* VDPipeFile::createPipeIn() { return new VDPipeIn(this); }

VDPipeOut* VDPipeFile::createPipeOut() { return new VDPipeOut(this); }

void VDPipeFile::createStore() {
  VDByteStore* made = new VDByteStore(kStoreSize);
  VDPipeOut* out = createPipeOut();
  VDPipeIn* in = createPipeIn();
  std::lock_guard<std::mutex> guard(lock);
  store = made;
  readerOpen = true;
  writerOpen = true;
  pipeOut = out;
  pipeIn = in;
}

// Deleting the store also deletes both ends. The notify wakes blocked readers and writers, which
// then see the null store and return.
void VDPipeFile::destroyStore() {
  std::lock_guard<std::mutex> guard(lock);
  if (store == nullptr) return;
  delete store;
  delete pipeIn;
  delete pipeOut;
  store = nullptr;
  pipeIn = nullptr;
  pipeOut = nullptr;
  changed.notify_all();
}

// Each pass takes all of what is missing if it is there. Example: with 3 bytes buffered, a closed
// writer and n = 10, it returns 3.
int VDPipeFile::read(int n, unsigned char* dst) {
  if (n <= 0) return 0;
  std::unique_lock<std::mutex> guard(lock);
  int taken = 0;
  for (;;) {
    if (store == nullptr) return taken;
    const int want = n - taken;
    const int available = store->available();
    if (available >= want) {
      store->read(want, dst + taken);
      changed.notify_all();
      return n;
    }
    if (!writerOpen) {
      store->read(available, dst + taken);
      changed.notify_all();
      return taken + available;
    }
    // More than the ring can ever hold at once: take what is there.
    if (want > store->size - store->reserve && available > 0) {
      store->read(available, dst + taken);
      taken += available;
      changed.notify_all();
    }
    changed.wait_for(guard, kPoll);
  }
}

int VDPipeFile::readAvailable(int n, unsigned char* dst, int waitMs) {
  if (n <= 0) return 0;
  std::unique_lock<std::mutex> guard(lock);
  auto ready = [this] { return store == nullptr || store->available() > 0 || !writerOpen; };
  // If waitMs is 0 or less, it does not wait. It returns min(available, n): with 100 bytes
  // buffered and n = 40, it returns 40.
  if (!ready() && waitMs > 0) changed.wait_for(guard, std::chrono::milliseconds(waitMs), ready);
  if (store == nullptr) return 0;
  const int available = store->available();
  const int taken = available < n ? available : n;
  if (taken > 0) {
    store->read(taken, dst);
    changed.notify_all();
  }
  return taken;
}

void VDPipeFile::write(int n, const unsigned char* src) {
  if (n <= 0) return;
  std::unique_lock<std::mutex> guard(lock);
  int done = 0;
  for (;;) {
    if (store == nullptr) return;
    const int want = n - done;
    const int room = store->room();
    if (room >= want) {
      store->write(want, src + done);
      changed.notify_all();
      return;
    }
    // Fills whatever room there is before waiting, so the reader can drain it. When the reader has
    // closed, the unwritten remainder is dropped without an error.
    if (room > 0) {
      store->write(room, src + done);
      done += room;
      changed.notify_all();
    }
    if (!readerOpen) return;
    changed.wait_for(guard, kPoll);
  }
}

int VDPipeFile::reserve(int n, unsigned char*& at) {
  if (n <= 0) return 0;
  std::unique_lock<std::mutex> guard(lock);
  // Clearing first means a reserve that was never committed is forgotten.
  reserved = 0;
  for (;;) {
    if (store == nullptr) return 0;
    const int room = store->room();
    if (room > 0) {
      // The room stops at the ring's end so the caller gets one piece. Example: size 5,000,000,
      // writeIndex 4,999,990, room 1000, n 64 gives 10.
      const int toEnd = store->size - static_cast<int>(store->writeIndex);
      reserved = std::min({n, room, toEnd});
      at = store->data + store->writeIndex;
      return reserved;
    }
    if (!readerOpen) return 0;
    changed.wait_for(guard, kPoll);
  }
}

void VDPipeFile::commit(int n) {
  std::lock_guard<std::mutex> guard(lock);
  // Example: reserved 10, commit(20) makes 10 bytes readable; a negative n makes none. Clearing
  // reserved makes a second commit do nothing.
  const int made = std::clamp(n, 0, reserved);
  reserved = 0;
  if (store == nullptr || made == 0) return;
  store->writeIndex = (store->writeIndex + static_cast<uint32_t>(made)) % static_cast<uint32_t>(store->size);
  store->writeTotal += static_cast<unsigned long long>(made);
  changed.notify_all();
}

bool VDPipeFile::isEOS() {
  std::lock_guard<std::mutex> guard(lock);
  if (writerOpen) return false;
  return store == nullptr || store->available() == 0;
}

void VDPipeFile::backup(int n) {
  std::lock_guard<std::mutex> guard(lock);
  if (store == nullptr) {
    if (n > 0) throw VDException("VDByteStore::no room to backup");
    return;
  }
  // Bytes the writer is filling in place are no longer the ones read.
  if (reserved > 0 && n > 0) {
    // Distance from the write position forward to the read position, wrapping around the ring.
    // Example: size 100, readIndex 30, writeIndex 80 gives 50; with 10 reserved, backup accepts up
    // to 40.
    const int behind = store->readIndex >= store->writeIndex
                           ? static_cast<int>(store->readIndex - store->writeIndex)
                           : static_cast<int>(store->readIndex + (static_cast<uint32_t>(store->size) - store->writeIndex));
    if (n > behind - reserved) throw VDException("VDByteStore::no room to backup");
  }
  store->backup(n);
}

int VDPipeFile::getReserve() {
  std::lock_guard<std::mutex> guard(lock);
  return store ? store->reserve : 0;
}

unsigned long long VDPipeFile::getReadPosition() {
  std::lock_guard<std::mutex> guard(lock);
  return store ? store->readTotal : 0;
}

unsigned long long VDPipeFile::getWriteTotal() {
  std::lock_guard<std::mutex> guard(lock);
  return store ? store->writeTotal : 0;
}

// The notify lets a blocked writer or reserve see the change and stop waiting.
void VDPipeFile::setReaderOpen(bool open) {
  std::lock_guard<std::mutex> guard(lock);
  readerOpen = open;
  changed.notify_all();
}

// The notify lets a blocked read see that the writer has closed and return what is there.
void VDPipeFile::setWriterOpen(bool open) {
  std::lock_guard<std::mutex> guard(lock);
  writerOpen = open;
  changed.notify_all();
}

namespace {
std::mutex g_globalPipeLock;
VDPipeFile* g_globalPipe = nullptr;
}  // namespace

VDPipeOut* createGlobalPipe(const char* path) {
  std::lock_guard<std::mutex> guard(g_globalPipeLock);
  // Deleting the old pipe runs destroyStore, which also deletes that pipe's two ends.
  delete g_globalPipe;
  g_globalPipe = new VDPipeFile(path, false);
  return g_globalPipe->getPipeOut();
}

VDPipeIn* getGlobalPipeIn() {
  std::lock_guard<std::mutex> guard(g_globalPipeLock);
  // Null until createGlobalPipe has been called.
  return g_globalPipe ? g_globalPipe->getPipeIn() : nullptr;
}
