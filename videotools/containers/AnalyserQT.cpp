// Logs every atom of a QuickTime/MP4 file with its level and items.
#include "videotools/containers/AnalyserQT.h"

AnalyserQT::AnalyserQT(VDByteStream* source, VDLogger* sink)
    : VDAnalyser(sink), stream(source), reader(new VDFilterQT(source)) {}

AnalyserQT::~AnalyserQT() { delete reader; }

void AnalyserQT::analyse() {
  // Runs until the reader returns null. The size shown is its low 32 bits read as signed.
  while (VDPacketQT* packet = reader->getNextPacket()) {
    log("PacketType = %s (length = %li, Level = %li)", packet->type,
        static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(packet->size))),
        static_cast<long>(reader->getLevel()));
    // Packets without a parsed atom get only their header line.
    if (packet->atom == nullptr) continue;
    QTDataList& items = packet->atom->getItems();
    for (int i = 0; i < items.count(); i++) log("  %s = %s", items.at(i)->getName(), items.at(i)->getString());
  }
}
