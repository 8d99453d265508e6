// Runs a reader's import into a packet queue on a thread of its own.
#include "videotools/api/DataImportThread.h"

#include "videotools/api/VideoReader.h"
#include "videotools/containers/QTIPacketQueue.h"

DataImportThread::DataImportThread(VideoReader* r, int value, QTIPacketQueue* q)
    : reader(r), userValue(value), queue(q) {}

void DataImportThread::execute() { reader->import(userValue, queue); }

int startImport(VideoReader* reader, int userValue, QTIPacketQueue* queue) {
  auto* thread = new DataImportThread(reader, userValue, queue);
  thread->autoDelete = true;
  const int rc = thread->start();
  // A thread that never ran cannot free itself, and its consumer must not wait.
  if (rc != 0) {
    delete thread;
    queue->close();
  }
  return rc;
}
