#include "videotools/containers/NormaliseQT.h"

#include <cmath>
#include <cstring>
#include <string>

#include "videotools/containers/AtomHDLR.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"

NormaliseQT::NormaliseQT(VDByteStream* movie, VDLogger* sink)
    : VDLogging(sink), file(movie), reader(new VDFilterQT(movie)) {}

NormaliseQT::~NormaliseQT() {
  delete reader;
  for (DataChange32* patch : patches) delete patch;
}

NormaliseQT::Band NormaliseQT::bandFor(double fps) {
  if (fps < 24.99) return {24000, 1000, 23976};
  if (fps < 27.5) return {25000, 1000, 25000};
  if (fps < 40) return {30000, 1001, 30000};
  if (fps < 55) return {5000, 100, 5000};
  if (fps < 59.99) return {5994, 100, 5994};
  return {6000, 100, 6000};  // also a rate that is not a number
}

namespace {

bool isVersionZero(VDPacketQT* packet) {
  return packet->headerSize == 8 && packet->atom != nullptr && packet->atom->containsItem("Version") &&
         static_cast<unsigned int>(*packet->atom->getItem("Version")) == 0;
}

}  // namespace

void NormaliseQT::normalise(double fps) {
  auto* writable = dynamic_cast<VDFileStream*>(file);
  if (writable == nullptr) throw VDException("Normalise needs a writable file");
  std::string subtype;
  uint64_t mdhdPosition = 0;
  bool mdhdUsable = false;
  uint32_t timeScale = 0;
  while (VDPacketQT* packet = reader->getNextPacket()) {
    std::string code = packet->type;
    if (code == "trak") {
      subtype.clear();
      mdhdPosition = 0;
      mdhdUsable = false;
    } else if (code == "hdlr") {
      if (static_cast<AtomHDLR*>(packet->atom)->isMediaHandler())
        subtype = packet->atom->getItem("ComponentSubType")->getString();
    } else if (code == "mdhd") {
      mdhdPosition = packet->position;
      mdhdUsable = isVersionZero(packet) && packet->size >= 32 && packet->atom->containsItem("TimeScale");
      timeScale = mdhdUsable ? static_cast<unsigned int>(*packet->atom->getItem("TimeScale")) : 0;
    } else if (code == "stts" && subtype == "vide") {
      AtomQT* atom = packet->atom;
      int n = atom->containsItem("table") ? atom->getTableItemCount() : 0;
      // Only the layouts whose field offsets are known are patched.
      if (!mdhdUsable || !isVersionZero(packet) || packet->size < 16 + 8ULL * n) {
        log("Normalise: track skipped, its mdhd or stts layout is not the expected one");
        continue;
      }
      uint64_t count = 0;
      double ticks = 0;
      for (int i = 0; i < n; i++) {
        uint32_t samples = static_cast<unsigned int>(*atom->getTableItem(i, "SampleCount"));
        uint32_t duration = static_cast<unsigned int>(*atom->getTableItem(i, "SampleDuration"));
        count += samples;
        ticks += static_cast<double>(static_cast<uint32_t>(samples * duration));
      }
      double totalSeconds = n == 0 ? 0 : ticks / static_cast<double>(timeScale);
      log("Normalise PG: sampleCount = %i", n);
      log("Normalise: cnt = %i", static_cast<int>(count));
      log("Normalise: totalSeconds = %lf", totalSeconds);
      double rate = fps != 0 ? fps : static_cast<double>(count) / totalSeconds;
      Band band = bandFor(rate);
      log("Normalise: fps = %lf", rate);
      log("Normalise: newTimeScale = %i", static_cast<int>(band.timeScale));
      log("Normalise: newSampleDuration = %i", static_cast<int>(band.sampleDuration));
      double scaled = band.durationFactor * totalSeconds;
      uint32_t duration;
      if (!(scaled > 0))
        duration = 0;
      else if (scaled >= 4294967295.0)
        duration = 4294967295u;
      else
        duration = static_cast<uint32_t>(scaled);
      log("Normalise : duration = %i", static_cast<int>(duration));
      log("Normalise : timeScale = %i", static_cast<int>(band.timeScale));
      patches.push_back(new DataChange32(mdhdPosition + 20, band.timeScale));
      patches.push_back(new DataChange32(mdhdPosition + 24, duration));
      for (int i = 0; i < n; i++) patches.push_back(new DataChange32(packet->position + 16 + 8ULL * i + 4, band.sampleDuration));
    }
  }
  while (!patches.empty()) {
    DataChange32* patch = patches.front();
    patches.pop_front();
    unsigned char bytes[4] = {static_cast<unsigned char>(patch->value >> 24), static_cast<unsigned char>(patch->value >> 16),
                              static_cast<unsigned char>(patch->value >> 8), static_cast<unsigned char>(patch->value)};
    uint64_t offset = patch->offset;
    delete patch;
    writable->seekAbsolute(offset);
    if (writable->iWriteBytes(4, bytes) != 4) throw VDException("Normalise: write failed");
  }
}
