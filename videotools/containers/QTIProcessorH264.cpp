// Turns an H.264 stream into an "avcC" box and length-prefixed access units in presentation order.
#include "videotools/containers/QTIProcessorH264.h"

#include <memory>

#include "videotools/core/VDException.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluSlice.h"
#include "videotools/h264/NalUnitType.h"

QTIProcessorH264::QTIProcessorH264(VDContainer* source, int videoStreamIndex, QTIPacketQueue* target,
                                   VDLogger* sink)
    : VDStreamProcessor(sink), container(source), queue(target), userValue(videoStreamIndex), order(0, sink) {}

// Packets still held in the reorder window were never queued, so they are deleted here.
QTIProcessorH264::~QTIProcessorH264() {
  delete reader;
  for (QTIPacket* packet : window) delete packet;
}

// Rebuilds the reader over the input with the container's NAL length size. When the container has
// its own SPS and PPS, they are handed to the reader first.
void QTIProcessorH264::begin() {
  delete reader;
  reader = new VDFilterNALU(input, container->h264_naluSizeLength());
  if (container->h264_hasExternalParameterSets()) {
    if (VDPacketNALU* sps = container->h264_getExternalSPS()) reader->addParameterSet(sps);
    if (VDPacketNALU* pps = container->h264_getExternalPPS()) reader->addParameterSet(pps);
  }
  interlaced = false;
}

std::vector<unsigned char> QTIProcessorH264::escaped(const VDPacketNALU& unit) {
  // Leaves room for one inserted byte per two input bytes, the most emulation prevention adds; the
  // buffer is then trimmed to the length actually written.
  std::vector<unsigned char> out(static_cast<size_t>(unit.length) * 3 / 2 + 4);
  int n = insertEmulationPrevention(out.data(), unit.data, unit.length, 0);
  out.resize(n);
  return out;
}

std::vector<unsigned char> QTIProcessorH264::makeAvcC(const std::vector<std::vector<unsigned char>>& spsList,
                                                      const std::vector<std::vector<unsigned char>>& ppsList) {
  std::vector<unsigned char> box{1, 77, 64, 41};
  // Profile, compatibility and level are the first SPS's own.
  if (!spsList.empty() && spsList[0].size() >= 4) {
    box[1] = spsList[0][1];
    box[2] = spsList[0][2];
    box[3] = spsList[0][3];
  }
  box.push_back(0xFF);
  // The low five bits carry the SPS count; one SPS gives 0xE1.
  box.push_back(static_cast<unsigned char>(0xE0 | (spsList.size() & 31)));
  auto addSets = [&box](const std::vector<std::vector<unsigned char>>& sets) {
    for (const auto& set : sets) {
      // Each set is prefixed by its 2-byte big-endian length, so a 25-byte SPS gets 00 19.
      box.push_back(static_cast<unsigned char>(set.size() >> 8));
      box.push_back(static_cast<unsigned char>(set.size()));
      box.insert(box.end(), set.begin(), set.end());
    }
  };
  addSets(spsList);
  box.push_back(static_cast<unsigned char>(ppsList.size()));
  addSets(ppsList);
  return box;
}

bool QTIProcessorH264::runPiece() {
  bool collecting = false;
  // When current is not a delimiter, the reader is advanced to the next one, and this call gathers
  // parameter sets for an avcC. A call that starts on the previous call's delimiter gathers none.
  if (current.nal_unit_type != NAL_ACCESS_UNIT_DELIMITER) {
    collecting = true;
    do {
      if (!reader->getNextPacket(current)) {
        log("AUD Packet Not Found");
        flushWindow();
        return false;
      }
    } while (current.nal_unit_type != NAL_ACCESS_UNIT_DELIMITER);
  }
  auto packet = std::make_unique<QTIPacket>(userValue, QTIPacket::kAccessUnit, nullptr);
  bool key = false;
  bool atDelimiter = false;
  // Pictures of this access unit: a first field waits for its second.
  int fields = 0;
  bool lastWasField = false;
  while (reader->getNextPacket(current)) {
    int type = current.nal_unit_type;
    if (type == NAL_ACCESS_UNIT_DELIMITER) {
      // With field, delimiter, field, delimiter, the first delimiter is skipped because fields is
      // 1, and the second ends the unit, so a field pair is one packet.
      if (lastWasField && fields == 1) continue;  // the second field belongs to this frame
      atDelimiter = true;
      break;
    }
    if (type == NAL_SPS) {
      // Every SPS updates the store and the slice order, but only a gathering call adds it to the
      // avcC.
      if (collecting) spsList.push_back(escaped(current));
      store.addSPS(&current);
      naluSPS* sps = store.currentSPS;
      if (sps == nullptr) throw VDException("No SPS available");
      interlaced = sps->isInterlaced();
      log("SPS id = %i, profile_idc = %i", static_cast<int>(sps->seq_parameter_set_id), static_cast<int>(sps->profile_idc));
      log("Res = %ix%i , FPS = %ld ", static_cast<int>(sps->getWidth()), static_cast<int>(sps->getHeight()),
          static_cast<long>(sps->getFPS()));
      log("qtiImport : Interlaced = %s", interlaced ? "true" : "false");
      order.setSPS(sps);
    } else if (type == NAL_PPS) {
      store.addPPS(&current);
      if (collecting) ppsList.push_back(escaped(current));
    } else {
      // Other NAL units are escaped and written with a 4-byte big-endian length; 300 bytes gives
      // 00 00 01 2C.
      std::vector<unsigned char> bytes = escaped(current);
      unsigned char length[4] = {static_cast<unsigned char>(bytes.size() >> 24),
                                 static_cast<unsigned char>(bytes.size() >> 16),
                                 static_cast<unsigned char>(bytes.size() >> 8), static_cast<unsigned char>(bytes.size())};
      packet->append(4, length);
      packet->append(static_cast<int>(bytes.size()), bytes.data());
      if (isSliceNal(type)) {
        naluSlice slice(&store, logger);
        slice.parse(&current);
        order.addSlice(&slice);
        // Only a picture's first slice counts fields, and a frame picture resets the count to 0.
        if (slice.first_mb_in_slice == 0) {
          lastWasField = slice.field_pic_flag != 0;
          fields = lastWasField ? fields + 1 : 0;
        }
        if (type == NAL_IDR_SLICE) key = true;
      }
    }
  }
  // The avcC goes straight to the queue, ahead of any packet still in the window. The lists are
  // then cleared so the same sets are not sent again.
  if (!spsList.empty() || !ppsList.empty()) {
    std::vector<unsigned char> body = makeAvcC(spsList, ppsList);
    auto header = std::make_unique<QTIPacket>(0, QTIPacket::kHeaderBox, "avcC");
    header->append(static_cast<int>(body.size()), body.data());
    log("avcC packet : %i bytes", header->size);
    queue->push(header.release());
    spsList.clear();
    ppsList.clear();
  }
  if (packet->size > 0) {
    // Orders by the presentation index the slice order gives after this unit's slices.
    packet->setOrder(order.presentationIndex + order.presentationOffset, 0, key);
    queueInOrder(packet.release());
  }
  // At the end of the stream, every held packet is released, and the result is false.
  if (!atDelimiter) flushWindow();
  return atDelimiter;
}

// The window holds up to windowCapacity packets, sorted by order. When it is full, its first
// packet is queued before the new one is inserted; that push may block on a full queue.
void QTIProcessorH264::queueInOrder(QTIPacket* packet) {
  if (static_cast<int>(window.size()) >= windowCapacity) {
    QTIPacket* first = window.front();
    window.pop_front();
    queue->push(first);
  }
  auto at = window.begin();
  while (at != window.end() && (*at)->order <= packet->order) ++at;
  window.insert(at, packet);
}

void QTIProcessorH264::flushWindow() {
  while (!window.empty()) {
    QTIPacket* first = window.front();
    window.pop_front();
    queue->push(first);
  }
}
