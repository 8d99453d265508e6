#pragma once

class VDFileManager;

// A reader, logger and writer of one kind of disc tree under a root folder.
// Errors are VDExceptions.
class VideoFormatHandler {
 public:
  virtual ~VideoFormatHandler() = default;

  // Reads the whole tree under the root into the model.
  virtual void readInfo() = 0;
  // Writes the whole model as a new tree under the root.
  virtual void writeInfo() = 0;
  // The file manager is never owned by the handler.
  virtual VDFileManager* getFileManager() = 0;
  virtual void setFileManager(VDFileManager* fileManager) = 0;
  virtual void addClip(const char* path, bool move) = 0;
  virtual void logDetails() = 0;
};
