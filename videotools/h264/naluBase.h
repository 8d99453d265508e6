#pragma once

class VDPacketNALU;
class VDParser;

// Common base of the parameter sets and the slice header: reads one NAL unit's payload.
class naluBase {
 public:
  naluBase() = default;
  naluBase(const naluBase&) = default;
  naluBase& operator=(const naluBase&) = default;

  virtual int getType() = 0;
  // Keeps the packet and parses the bytes after its header byte.
  virtual void parse(VDPacketNALU* unit);
  virtual ~naluBase() = default;
  virtual void parsePayload(VDParser& parser) = 0;

  // The unit last parsed; not owned.
  VDPacketNALU* packet = nullptr;
};
