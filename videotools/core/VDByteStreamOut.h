/*
 * Interface for the output of every writer: it is opened, given single bytes or blocks, and
 * closed, and it logs through its VDLogging base, with or without a sink.
 */
#pragma once

#include "videotools/core/VDLogging.h"

// Byte output of every writer. Failed writes raise VDStreamException.
class VDByteStreamOut : public VDLogging {
 public:
  VDByteStreamOut() = default;
  explicit VDByteStreamOut(VDLogger* sink) : VDLogging(sink) {}
  ~VDByteStreamOut() override = default;

  virtual void open() = 0;
  virtual void close() = 0;
  virtual void writeByte(unsigned char b) = 0;
  virtual void writeBytes(int n, const unsigned char* data) = 0;
  virtual const char* getName() = 0;
};
