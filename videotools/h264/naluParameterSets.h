#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "videotools/h264/naluPPS.h"
#include "videotools/h264/naluSPS.h"

class VDPacketNALU;

// The parameter sets of one pass over a stream, by id. Sets are shared: a slice or picture that
// holds one through getSPSRef/getPPSRef keeps it alive after a newer set with the same id replaced it.
class naluParameterSets {
 public:
  naluParameterSets() = default;
  naluParameterSets(const naluParameterSets&) = delete;
  naluParameterSets& operator=(const naluParameterSets&) = delete;
  ~naluParameterSets() = default;

  // Parse the unit; only a completely parsed set replaces the one stored under its id and becomes current.
  uint32_t addSPS(VDPacketNALU* unit);
  uint32_t addPPS(VDPacketNALU* unit);

  naluSPS* getSPS(unsigned int id) { return getSPSRef(id).get(); }
  naluPPS* getPPS(unsigned int id) { return getPPSRef(id).get(); }
  std::shared_ptr<naluSPS> getSPSRef(unsigned int id);
  std::shared_ptr<naluPPS> getPPSRef(unsigned int id);
  bool hasCurrentSets() const { return currentSPS != nullptr && currentPPS != nullptr; }

  // The sets most recently added; they stay stored (and valid) until a newer set replaces them.
  naluSPS* currentSPS = nullptr;
  naluPPS* currentPPS = nullptr;
  std::map<uint32_t, std::shared_ptr<naluSPS>> spsMap;
  std::map<uint32_t, std::shared_ptr<naluPPS>> ppsMap;
};
