// Gathers H.264 access units into one PES per frame, a field pair included, with its time stamps.
#include "videotools/containers/MTSPacketGenVideo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "videotools/containers/PESPacket.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/SliceOrder.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"
#include "videotools/h264/NalUnitType.h"

namespace {

bool isInterlaced(VDCodecDesc& desc) {
  auto* video = dynamic_cast<VDVideoDesc*>(&desc);
  return video != nullptr && video->interlaced;
}

// Slowest and fastest frame rates taken as they are: outside them (a damaged
// description) the rate counts as not known.
constexpr double kSlowestFps = 0.1;
constexpr double kFastestFps = 1000.0;

// Units per second of the clock: the exact frame rate, or the field rate
// for interlaced video (25 frames per second when the rate is not known).
double unitRate(VDCodecDesc& desc) {
  auto* video = dynamic_cast<VDVideoDesc*>(&desc);
  const bool known = video != nullptr && std::isfinite(video->fps) && video->fps >= kSlowestFps &&
                     video->fps <= kFastestFps;
  double fps = known ? video->fps : 25.0;
  return isInterlaced(desc) ? 2.0 * fps : fps;
}

}  // namespace

MTSPacketGenVideo::MTSPacketGenVideo(VDByteStream* in, VDCodecDesc& desc)
    : MTSPacketGenPES(in, unitRate(desc), 0),
      reader(std::make_unique<VDFilterNALU>(in, 0)),
      parameterSets(std::make_unique<naluParameterSets>()),
      order(std::make_unique<SliceOrder>(0, nullptr)),
      fieldsPerFrame(isInterlaced(desc) ? 2 : 1) {}

MTSPacketGenVideo::~MTSPacketGenVideo() = default;

void MTSPacketGenVideo::placeCurrent(Frame& frame, uint32_t& position) {
  // Start code, then the unit with its emulation-prevention bytes put back:
  // at worst one more byte for every two.
  const uint32_t length = static_cast<uint32_t>(std::max(current.length, 0));
  const uint64_t need = static_cast<uint64_t>(position) + 4 + length + length / 2 + 2 + 100;
  if (need > frame.capacity) {
    const uint64_t grown = std::max<uint64_t>(2 * frame.capacity, need);
    auto fresh = std::make_unique_for_overwrite<unsigned char[]>(grown);
    if (position > 0) std::memcpy(fresh.get(), frame.bytes.get(), position);
    frame.bytes = std::move(fresh);
    frame.capacity = grown;
  }
  unsigned char* at = frame.bytes.get() + position;
  at[0] = 0;
  at[1] = 0;
  at[2] = 0;
  at[3] = 1;
  position += 4;
  if (length > 0) position += static_cast<uint32_t>(insertEmulationPrevention(at + 4, current.data, current.length, 0));
}

// Reads the access units of one frame (the NAL unit that opens the next
// frame stays current). False when the input holds no more.
bool MTSPacketGenVideo::assemble(Frame& frame) {
  if (!started) {
    started = true;
    haveCurrent = reader->getNextPacket(current);
  }
  if (!haveCurrent) return false;
  uint32_t position = 0;
  int placed = 0;
  int slices = 0;
  int units = 0;
  // Clock ticks of the access unit being assembled: a frame picture of
  // interlaced video spans both fields.
  int unitTicks = 1;
  while (true) {
    const int type = current.nal_unit_type;
    if (type == NAL_PPS) {
      parameterSets->addPPS(&current);
    } else if (type == NAL_SPS) {
      parameterSets->addSPS(&current);
      if (parameterSets->currentSPS == nullptr) throw VDException("No SPS available");
      order->setSPS(parameterSets->currentSPS);
    } else if (isSliceNal(type)) {
      naluSlice slice(parameterSets.get(), nullptr);
      slice.parse(&current);
      order->addSlice(&slice);
      ++slices;
      unitTicks = fieldsPerFrame == 2 && slice.field_pic_flag == 0 ? 2 : 1;
    }
    if (placed > 0 && slices > 0 && (type == NAL_ACCESS_UNIT_DELIMITER || type == NAL_SEI)) {
      units += unitTicks;
      if (units >= fieldsPerFrame) break;
      slices = 0;
    }
    placeCurrent(frame, position);
    ++placed;
    haveCurrent = reader->getNextPacket(current);
    if (!haveCurrent) {
      // The stream's last access unit has no delimiter after it.
      if (slices > 0) units += unitTicks;
      break;
    }
  }
  frame.size = position;
  frame.units = units;
  frame.delay = order->getPresentationOffset();
  return units > 0;
}

int MTSPacketGenVideo::nextPES(PESPacket& pes) {
  if (ahead.empty()) {
    const size_t wanted = started ? 1 : kLookahead;
    while (ahead.size() < wanted) {
      Frame frame;
      std::swap(frame, spare);
      if (!assemble(frame)) break;
      ahead.push_back(std::move(frame));
    }
    if (wanted == kLookahead && !ahead.empty()) {
      // The first picture is shown first: delays count from its own (the
      // tracker runs one ahead for streams without picture order counts).
      firstDelay = ahead.front().delay;
      for (const Frame& f : ahead) reorderDelay = std::max(reorderDelay, -(f.delay - firstDelay + 1));
    }
  }
  if (ahead.empty()) {
    active = false;
    return -1;
  }
  spare = std::move(ahead.front());
  ahead.pop_front();
  if (ahead.empty() && !haveCurrent) active = false;
  const int units = spare.units;

  const int offsetTicks = std::max(0, spare.delay - firstDelay + 1 + reorderDelay) * fieldsPerFrame;
  startPES(pes, 0xE0);
  pes.PES_packet_length = 0;
  pes.DTS_flag = offsetTicks != 0 ? 1 : 0;
  pes.PES_header_data_length = pes.DTS_flag ? 10 : 5;
  // Decoding starts early enough that the first picture is shown with the
  // first audio frame, 2 s after the first arrival.
  const int lead = (1 + reorderDelay) * fieldsPerFrame;
  pes.PTS = VDClockTime(90000.0);
  pes.PTS.value = stampOf(*clock, offsetTicks - lead);
  pes.DTS = VDClockTime(90000.0);
  pes.DTS.value = stampOf(*clock, -lead);
  pes.setData(spare.bytes.get(), static_cast<int>(spare.size), false);
  return units;
}

int MTSPacketGenVideo::createPackets(MTSPacketList& list) {
  if (!active) return -1;
  PESPacket pes;
  const int units = nextPES(pes);
  if (units < 0) return -1;
  // Spread the PES over its duration, at least 11,759.58 packets a second
  // (one every 2,296 ticks of 27 MHz).
  const double packets = static_cast<double>(pes.payloadLength / 184) + 5.0;
  const double rate = packets / (static_cast<double>(units) / clock->timeScale);
  const double minimum = 27000000.0 / 2296.0;
  VDClockTime packetClock(rate <= minimum ? minimum : rate);
  packetClock.setFrom(*clock);
  const int made = packetise(pes, list, packetClock);
  *clock += static_cast<unsigned>(units);
  return made;
}
