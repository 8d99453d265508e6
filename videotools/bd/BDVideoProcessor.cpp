// Entry-point records of a clip's H.264 stream: access units with an I slice and the context of their delimiter.
#include "videotools/bd/BDVideoProcessor.h"

#include "videotools/core/VDMTSContext.h"
#include "videotools/h264/NalUnitType.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/naluSlice.h"

BDVideoProcessor::BDVideoProcessor(VDContainer* source, VDLogger* sink) : VDStreamProcessor(sink), container(source) {}

BDVideoProcessor::~BDVideoProcessor() = default;

void BDVideoProcessor::begin() {
  // Each run makes a new reader over the input and the borrowed container and resets the counters,
  // the I-slice flag and the time stamps; the parameter sets and records of an earlier run are
  // kept.
  splitter.reset(createNALReader(input, container));
  nalCount = 0;
  firstTimeStamp = 0;
  lastTimeStamp = 0;
  iSlice = false;
}

bool BDVideoProcessor::runPiece() {
  if (!splitter) return false;
  VDPacketNALU unit;
  if (!splitter->getNextPacket(unit)) {
    if (iSlice) records.push_back(current);
    iSlice = false;
    return false;
  }
  ++nalCount;
  const VDContainerContextData* data = unit.context.getData();
  const VDMTSContext* context =
      data != nullptr && data->getType() == VDMTSContext::kType ? static_cast<const VDMTSContext*>(data) : nullptr;
  const int type = unit.nal_unit_type;
  if (type == NAL_ACCESS_UNIT_DELIMITER) {
    if (iSlice) records.push_back(current);
    iSlice = false;
    if (context != nullptr) {
      current.timeStamp = context->time;
      current.sourcePacket = context->tag;
      // A first time stamp of 0 stands for "not yet set".
      if (firstTimeStamp == 0) firstTimeStamp = context->time;
      lastTimeStamp = context->time;
    }
  } else if (type == NAL_PPS) {
    parameterSets.addPPS(&unit);
  } else if (type == NAL_SPS) {
    parameterSets.addSPS(&unit);
  }
  if (!iSlice && isSliceNal(type)) {
    naluSlice slice(&parameterSets, logger);
    slice.parse(&unit);
    if (slice.isI()) iSlice = true;
  }
  return true;
}
