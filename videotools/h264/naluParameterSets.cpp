// Keeps the parameter sets of a pass by id, shared with the slices and pictures that still use them.
#include "videotools/h264/naluParameterSets.h"

#include "videotools/core/VDException.h"

uint32_t naluParameterSets::addSPS(VDPacketNALU* unit) {
  auto sps = std::make_shared<naluSPS>();
  sps->parse(unit);
  uint32_t id = sps->seq_parameter_set_id;
  currentSPS = sps.get();
  spsMap[id] = std::move(sps);
  return id;
}

uint32_t naluParameterSets::addPPS(VDPacketNALU* unit) {
  auto pps = std::make_shared<naluPPS>();
  pps->parse(unit);
  uint32_t id = pps->pic_parameter_set_id;
  currentPPS = pps.get();
  ppsMap[id] = std::move(pps);
  return id;
}

std::shared_ptr<naluSPS> naluParameterSets::getSPSRef(unsigned int id) {
  auto it = spsMap.find(id);
  if (it == spsMap.end()) throw VDException("Cannot find SPS packet");
  return it->second;
}

std::shared_ptr<naluPPS> naluParameterSets::getPPSRef(unsigned int id) {
  auto it = ppsMap.find(id);
  if (it == ppsMap.end()) throw VDException("Cannot find PPS packet");
  return it->second;
}
