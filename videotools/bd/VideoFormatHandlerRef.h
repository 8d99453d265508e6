#pragma once

#include "videotools/bd/VideoFormatHandler.h"

// The handle the flat functions give out; destroying it leaves the handler alone.
class VideoFormatHandlerRef {
 public:
  explicit VideoFormatHandlerRef(VideoFormatHandler* handler) : handler(handler) {}
  virtual ~VideoFormatHandlerRef() = default;

  VideoFormatHandler* handler;
};
