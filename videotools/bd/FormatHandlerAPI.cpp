// The flat functions of the disc handler: each call turns its exceptions into 0 and the last-error text.
#include "videotools/bd/FormatHandlerAPI.h"

#include <memory>

#include "videotools/api/LastError.h"
#include "videotools/bd/BDAV.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

namespace {

template <class Handler>
VideoFormatHandlerRef* createHandler(const char* root, VDLogger* logger) {
  // Until the three releases, each object is held by a unique_ptr, so if a later constructor
  // throws, the earlier objects are freed. Afterwards the manager and handler belong to the
  // handle, and destroyFormatHandler frees them.
  auto manager = std::make_unique<VDFileManagerStd>(root);
  auto handler = std::make_unique<Handler>(manager.get(), logger);
  auto handle = std::make_unique<VideoFormatHandlerRef>(handler.get());
  manager.release();
  handler.release();
  return handle.release();
}

}  // namespace

VideoFormatHandlerRef* formatHandlerCreateBDMV(const char* root, VDLogger* logger) {
  return createHandler<BDMV>(root, logger);
}

VideoFormatHandlerRef* formatHandlerCreateBDAV(const char* root, VDLogger* logger) {
  return createHandler<BDAV>(root, logger);
}

int formatHandlerReadInfo(VideoFormatHandlerRef* handle) {
  return guarded([&] { handle->handler->readInfo(); });
}

int formatHandlerWriteInfo(VideoFormatHandlerRef* handle) {
  return guarded([&] { handle->handler->writeInfo(); });
}

int formatHandlerSetRoot(VideoFormatHandlerRef* handle, const char* root) {
  return guarded([&] {
    VideoFormatHandler* handler = handle->handler;
    // The old manager is deleted and cleared before the new one is made, so if that construction
    // throws, the handler is left without a manager and the call returns 0.
    delete handler->getFileManager();
    handler->setFileManager(nullptr);
    handler->setFileManager(new VDFileManagerStd(root));
  });
}

int formatHandlerAddClip(VideoFormatHandlerRef* handle, const char* path, bool move) {
  return guarded([&] { handle->handler->addClip(path, move); });
}

void formatHandlerDelete(VideoFormatHandlerRef* handle) { destroyFormatHandler(handle); }

void destroyFormatHandler(VideoFormatHandlerRef* reference) {
  // A null reference, or one whose handler was already released, does nothing, so calling this
  // twice does no more than calling it once.
  if (reference == nullptr || reference->handler == nullptr) return;
  VideoFormatHandler* handler = reference->handler;
  // The handle's pointer is cleared before the deletes, so the handle never points at a freed
  // handler.
  reference->handler = nullptr;
  delete handler->getFileManager();
  delete handler;
}
