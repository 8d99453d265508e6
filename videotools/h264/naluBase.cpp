// Parses a NAL unit's payload after its header byte.
#include "videotools/h264/naluBase.h"

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/VDPacketNALU.h"

void naluBase::parse(VDPacketNALU* unit) {
  if (unit == nullptr || unit->data == nullptr || unit->length < 1) throw VDException("Empty NAL unit");
  packet = unit;
  VDParser parser(unit->data + 1, static_cast<unsigned>(unit->length - 1), nullptr);
  parsePayload(parser);
}
