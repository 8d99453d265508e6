#pragma once

#include "videotools/core/Thread.h"

class QTIPacketQueue;
class VideoReader;

// Runs a reader's import into a packet queue while the caller pops packets.
// The reader and the queue stay the caller's and must outlive the run.
class DataImportThread : public Thread {
 public:
  DataImportThread(VideoReader* reader, int userValue, QTIPacketQueue* queue);
  void execute() override;

 private:
  VideoReader* reader;
  int userValue;
  QTIPacketQueue* queue;
};

// Starts an import thread and returns Thread::start's result (0 on success).
// The thread object frees itself once the import has ended.
int startImport(VideoReader* reader, int userValue, QTIPacketQueue* queue);
