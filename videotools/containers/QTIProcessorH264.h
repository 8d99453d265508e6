#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "videotools/containers/QTIPacketQueue.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/SliceOrder.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluParameterSets.h"

// Turns an H.264 stream into the packets a QuickTime movie writer takes: an
// "avcC" box from the first access unit's parameter sets, then one packet of
// 4-byte length-prefixed NAL units per access unit (a field pair is one).
class QTIProcessorH264 : public VDStreamProcessor {
 public:
  QTIProcessorH264(VDContainer* container, int videoStreamIndex, QTIPacketQueue* queue, VDLogger* logger);
  ~QTIProcessorH264() override;
  QTIProcessorH264(const QTIProcessorH264&) = delete;
  QTIProcessorH264& operator=(const QTIProcessorH264&) = delete;

  void begin() override;
  // One access unit; false at the end of the stream.
  bool runPiece() override;

  // The avcC body for the given parameter sets (with emulation prevention).
  static std::vector<unsigned char> makeAvcC(const std::vector<std::vector<unsigned char>>& spsList,
                                             const std::vector<std::vector<unsigned char>>& ppsList);

 private:
  void queueInOrder(QTIPacket* packet);
  void flushWindow();
  static std::vector<unsigned char> escaped(const VDPacketNALU& unit);

  VDContainer* container;
  QTIPacketQueue* queue;
  VDFilterNALU* reader = nullptr;
  VDPacketNALU current;
  int32_t userValue;
  bool interlaced = false;
  naluParameterSets store;
  SliceOrder order;
  int32_t windowCapacity = 1;
  std::deque<QTIPacket*> window;
  std::vector<std::vector<unsigned char>> spsList;
  std::vector<std::vector<unsigned char>> ppsList;
};
