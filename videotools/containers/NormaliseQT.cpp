// Rewrites a movie's video timing in place to a standard rate, rescaling composition offsets and edits.
#include "videotools/containers/NormaliseQT.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "videotools/containers/AtomHDLR.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"

// The reader is created here over the same stream and deleted in the destructor; the stream itself
// is never deleted.
NormaliseQT::NormaliseQT(VDByteStream* movie, VDLogger* sink)
    : VDLogging(sink), file(movie), reader(new VDFilterQT(movie)) {}

// Patches still queued are deleted here; this covers a normalise that threw before writing them
// all.
NormaliseQT::~NormaliseQT() {
  delete reader;
  for (DataChange32* patch : patches) delete patch;
}

// The thresholds are tried in ascending order and the first match wins; for example, 29.97 falls
// below 40 and gives a time scale of 30000 with 1001 ticks per frame. The new media duration is
// durationFactor times the track's seconds.
NormaliseQT::Band NormaliseQT::bandFor(double fps) {
  if (fps < 24.99) return {24000, 1000, 23976};
  if (fps < 27.5) return {25000, 1000, 25000};
  if (fps < 40) return {30000, 1001, 30000};
  if (fps < 55) return {5000, 100, 5000};
  if (fps < 59.99) return {5994, 100, 5994};
  return {6000, 100, 6000};  // also a rate that is not a number
}

namespace {

// The patch offsets used later assume this layout: a plain 8-byte header and version 0, whose
// fields are 32 bits wide.
bool isVersionZero(VDPacketQT* packet) {
  return packet->headerSize == 8 && packet->atom != nullptr && packet->atom->containsItem("Version") &&
         static_cast<unsigned int>(*packet->atom->getItem("Version")) == 0;
}

}  // namespace

// Atoms are visited in file order, and the per-track state below carries from each trak to the
// atoms that follow it. Every change is queued, and nothing is written until the walk and the
// rescaling have finished.
void NormaliseQT::normalise(double fps) {
  auto* writable = dynamic_cast<VDFileStream*>(file);
  if (writable == nullptr) throw VDException("Normalise needs a writable file");
  std::string subtype;
  uint64_t mdhdPosition = 0;
  bool mdhdUsable = false;
  uint32_t timeScale = 0;
  uint64_t edtsPosition = 0, edtsSize = 0, cttsPosition = 0, cttsSize = 0;
  Rescale* current = nullptr;  // the current track's, once its stts was patched
  while (VDPacketQT* packet = reader->getNextPacket()) {
    std::string code = packet->type;
    // A new track starts, so nothing seen in the previous track may leak into it.
    if (code == "trak") {
      subtype.clear();
      mdhdPosition = 0;
      mdhdUsable = false;
      edtsPosition = edtsSize = cttsPosition = cttsSize = 0;
      current = nullptr;
    } else if (code == "edts") {
      edtsPosition = packet->position;
      edtsSize = packet->size;
    } else if (code == "ctts") {
      // If this track's stts has already been patched, the ctts is attached to its Rescale now;
      // otherwise it is kept until the stts arrives.
      if (packet->headerSize == 8) {
        cttsPosition = packet->position;
        cttsSize = packet->size;
        if (current != nullptr) {
          current->cttsPosition = cttsPosition;
          current->cttsSize = cttsSize;
        }
      }
    } else if (code == "hdlr") {
      // Only the media handler sets the subtype, so a data handler's hdlr cannot clear it.
      if (static_cast<AtomHDLR*>(packet->atom)->isMediaHandler())
        subtype = packet->atom->getItem("ComponentSubType")->getString();
    } else if (code == "mdhd") {
      mdhdPosition = packet->position;
      // In a version 0 mdhd, 8 header bytes, 4 of version and flags, 4 of creation time and 4 of
      // modification time put the time scale at offset 20 and the duration at 24. That layout is
      // why size must be at least 32.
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
      // For example, 300 samples of 1001 ticks at time scale 30000 give 300300 / 30000 = 10.01
      // seconds.
      double totalSeconds = n == 0 ? 0 : ticks / static_cast<double>(timeScale);
      log("Normalise PG: sampleCount = %i", n);
      log("Normalise: cnt = %i", static_cast<int>(count));
      log("Normalise: totalSeconds = %lf", totalSeconds);
      // When fps is 0, the rate is measured: 300 / 10.01 ≈ 29.97. An empty table gives 0/0, which
      // is not a number, so it falls into the last band.
      double rate = fps != 0 ? fps : static_cast<double>(count) / totalSeconds;
      Band band = bandFor(rate);
      log("Normalise: fps = %lf", rate);
      log("Normalise: newTimeScale = %i", static_cast<int>(band.timeScale));
      log("Normalise: newSampleDuration = %i", static_cast<int>(band.sampleDuration));
      double scaled = band.durationFactor * totalSeconds;
      uint32_t duration;
      // A duration that is not a number or not positive is written as 0, and one past the 32-bit
      // range is written as the largest value; 10.01 s at a factor of 30000 gives 300300.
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
      // Each entry's SampleDuration sits 4 bytes into its 8-byte record, which starts at offset
      // 16. The sample counts are left as they are.
      for (int i = 0; i < n; i++) patches.push_back(new DataChange32(packet->position + 16 + 8ULL * i + 4, band.sampleDuration));
      // The mean old frame length is used to count frames, so 300300 / 300 gives 1001. std::list
      // keeps the address in current valid while more tracks are pushed.
      if (count > 0 && ticks > 0) {
        rescales.push_back(Rescale{ticks / static_cast<double>(count), band.sampleDuration});
        current = &rescales.back();
        current->edtsPosition = edtsPosition;
        current->edtsSize = edtsSize;
        current->cttsPosition = cttsPosition;
        current->cttsSize = cttsSize;
      }
    }
  }
  // The ctts and edts bytes are read back only after the walk. Clearing the list lets a second
  // call start fresh.
  for (const Rescale& track : rescales) queueRescale(track);
  rescales.clear();
  // Each patch is removed and deleted before its write, so a failed write leaves only the
  // unwritten ones for the destructor. Patches written before the failure stay in the file.
  while (!patches.empty()) {
    DataChange32* patch = patches.front();
    patches.pop_front();
    // Each value is written big-endian, high byte first.
    unsigned char bytes[4] = {static_cast<unsigned char>(patch->value >> 24), static_cast<unsigned char>(patch->value >> 16),
                              static_cast<unsigned char>(patch->value >> 8), static_cast<unsigned char>(patch->value)};
    uint64_t offset = patch->offset;
    delete patch;
    writable->seekAbsolute(offset);
    if (writable->iWriteBytes(4, bytes) != 4) throw VDException("Normalise: write failed");
  }
}

uint32_t NormaliseQT::rescaled(int64_t ticks, const Rescale& track) const {
  // The ticks are rounded to whole old frames and then multiplied by the new frame length; for
  // example, 80 ticks with 40 per old frame gives 2 frames, and 2 × 1000 gives 2000. The result is
  // clamped to the signed 32-bit range and returned as its bit pattern.
  double frames = std::round(static_cast<double>(ticks) / track.oldFrameTicks);
  double value = frames * track.newFrameTicks;
  if (value > 2147483647.0) value = 2147483647.0;
  if (value < -2147483648.0) value = -2147483648.0;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

namespace {

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The bytes of one atom, read whole; empty when it is too large to be a timing table.
std::vector<unsigned char> readAtom(VDByteStream* file, uint64_t position, uint64_t size) {
  std::vector<unsigned char> bytes;
  // The atom is refused when it is under 16 bytes, over 64 MiB, runs past the end of the stream,
  // or is read short.
  if (size < 16 || size > (64u << 20) || position + size > file->getStreamLength()) return bytes;
  bytes.resize(size);
  file->seekAbsolute(position);
  if (file->readBytes(static_cast<int>(size), bytes.data()) != static_cast<int>(size)) bytes.clear();
  return bytes;
}

}  // namespace

// Composition offsets and edit-list media times count ticks of the old time scale; in a movie with
// reordered pictures they would otherwise present its frames out of order.
void NormaliseQT::queueRescale(const Rescale& track) {
  if (track.cttsSize > 0) {
    std::vector<unsigned char> ctts = readAtom(file, track.cttsPosition, track.cttsSize);
    uint32_t n = ctts.size() >= 16 ? be32(ctts.data() + 12) : 0;
    // The ctts layout is 8 header bytes, a version byte at 8, flags, an entry count at 12, and
    // then 8-byte entries from 16. Dividing the remaining bytes by 8, rather than multiplying n,
    // keeps a huge count from overflowing the check.
    if (ctts.size() < 16 || ctts[8] > 1 || (ctts.size() - 16) / 8 < n) {
      log("Normalise: composition offsets left alone, their layout is not the expected one");
    } else {
      for (uint32_t i = 0; i < n; i++) {
        // The offset is read as signed, so negative offsets in version 1 keep their sign through
        // the rescale.
        int32_t offset = static_cast<int32_t>(be32(ctts.data() + 16 + 8 * i + 4));
        patches.push_back(new DataChange32(track.cttsPosition + 16 + 8ULL * i + 4, rescaled(offset, track)));
      }
    }
  }
  if (track.edtsSize > 0) {
    std::vector<unsigned char> edts = readAtom(file, track.edtsPosition, track.edtsSize);
    // Only a version 0 elst as the edit box's first child has 32-bit media times.
    bool usable = edts.size() >= 24 && std::memcmp(edts.data() + 12, "elst", 4) == 0 && edts[16] == 0;
    // Within the edts bytes, the elst's size sits at 8, its version at 16 and its entry count at
    // 20. Its 12-byte entries start at 24, each holding a segment duration, a media time and a
    // rate.
    uint32_t elstSize = usable ? be32(edts.data() + 8) : 0;
    uint32_t n = usable ? be32(edts.data() + 20) : 0;
    // The elst must fit inside the edts after the edts's own 8-byte header, and its entries must
    // fit inside the elst.
    if (!usable || elstSize > edts.size() - 8 || elstSize < 16 || (elstSize - 16) / 12 < n) {
      log("Normalise: edit list left alone, its layout is not the expected one");
    } else {
      for (uint32_t i = 0; i < n; i++) {
        // This points at the media time: 8 bytes of edts header, 16 of elst header, the entry's
        // position, and then 4 bytes past the segment duration.
        uint64_t at = 8 + 16 + 12ULL * i + 4;
        int32_t mediaTime = static_cast<int32_t>(be32(edts.data() + at));
        if (mediaTime < 0) continue;  // an empty edit
        patches.push_back(new DataChange32(track.edtsPosition + at, rescaled(mediaTime, track)));
      }
    }
  }
}
