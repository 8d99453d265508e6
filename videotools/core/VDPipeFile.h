#pragma once

#include <condition_variable>
#include <mutex>

#include "videotools/core/VDByteStore.h"

class VDPipeIn;
class VDPipeOut;

// An in-process pipe: one writer thread feeds one reader thread through a
// 5,000,000-byte ring. A side that must wait for the other waits on a
// condition with a 50 ms timeout and stops waiting once the other end closes.
class VDPipeFile {
 public:
  static constexpr int kStoreSize = 5000000;
  static constexpr int kNameSize = 512;
  static constexpr int kPollMs = 50;

  VDPipeFile(const char* path, bool withoutStore);
  virtual ~VDPipeFile();
  VDPipeFile(const VDPipeFile&) = delete;
  VDPipeFile& operator=(const VDPipeFile&) = delete;

  virtual VDPipeIn* createPipeIn();
  virtual VDPipeOut* createPipeOut();

  VDPipeIn* getPipeIn() { return pipeIn; }
  VDPipeOut* getPipeOut() { return pipeOut; }
  const char* getName() const { return name; }

  // Waits until n bytes are there or the writer has closed; returns the bytes
  // taken. A request larger than the ring is served in parts as they come.
  int read(int n, unsigned char* dst);
  // Waits for room while the reader is open; once it closes, the rest is dropped.
  void write(int n, const unsigned char* src);
  // Takes up to n bytes of what is there, waiting at most waitMs for the
  // first; 0 when none came (see isEOS for the end).
  int readAvailable(int n, unsigned char* dst, int waitMs);
  // For a writer that fills the ring in place rather than copying into it:
  // room at the write position in one piece, at most n bytes, waiting for
  // room as write does; 0 once the reader has closed with the ring full, or
  // without a store. The room is the writer's until commit, which makes its
  // first n bytes readable (a new reserve forgets what was not committed).
  int reserve(int n, unsigned char*& at);
  void commit(int n);
  bool isEOS();
  void backup(int n);
  int getReserve();
  unsigned long long getReadPosition();
  unsigned long long getWriteTotal();

  void setReaderOpen(bool open);
  void setWriterOpen(bool open);

  void createStore();
  void destroyStore();

 private:
  char name[kNameSize];
  VDByteStore* store = nullptr;
  bool readerOpen = false;
  bool writerOpen = false;
  VDPipeIn* pipeIn = nullptr;
  VDPipeOut* pipeOut = nullptr;
  int reserved = 0;  // bytes at the write position the writer fills in place
  std::mutex lock;
  std::condition_variable changed;
};

// The process-wide pipe; replaces (and deletes) the previous one.
VDPipeOut* createGlobalPipe(const char* path);
VDPipeIn* getGlobalPipeIn();
