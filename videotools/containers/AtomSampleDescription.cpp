// One sample description entry: its video or sound items chosen by its format, within its declared size.
#include "videotools/containers/AtomSampleDescription.h"

#include <cstring>

#include "videotools/containers/QTDataAVC1.h"
#include "videotools/containers/QTDataBinary.h"
#include "videotools/containers/QTDataCountedString.h"
#include "videotools/containers/QTDataFixedPoint.h"
#include "videotools/containers/QTDataReserved.h"
#include "videotools/containers/QTDataSignedInt.h"
#include "videotools/containers/QTDataString.h"
#include "videotools/core/VDException.h"

// Video codes; the list ends with nullptr, which formatInList relies on.
const char* videoFormatList[] = {"cvid", "jpeg", "smc ", "rle ", "rpza", "kpcd", "png ", "mjpa", "mjpb", "SVQ1",
                                 "SVQ3", "mp4v", "dvc ", "dvcp", "gif ", "h263", "tiff", "raw ", "2vuY", "yuv2",
                                 "v308", "v408", "v216", "v410", "v210", "avc1", "icod", nullptr};
// Sound codes. "raw " is in both lists, but assign tests video first, so a "raw " entry gets video
// items.
const char* audioFormatList[] = {"raw ", "twos", "sowt", "MAC3", "MAC6", "ima4", "fl32", "fl64", "in24", "in32",
                                 "ulaw", "alaw", "dvca", "QDMC", "Qclp", ".mp3", "mp4a", "ms",   nullptr};

// A linear scan with strcmp, so format must be a terminated string.
bool formatInList(const char** list, const char* format) {
  for (int i = 0; list[i] != nullptr; i++)
    if (strcmp(list[i], format) == 0) return true;
  return false;
}

bool isVideoFormat(const char* format) { return formatInList(videoFormatList, format); }

bool isMsFormat(const char* format) { return format[0] == 'm' && format[1] == 's' && format[2] == '\0'; }

AtomSampleDescription::AtomSampleDescription(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("Size", 4))
      .add(new QTDataString("Format", 4))
      .add(new QTDataReserved(6))
      .add(new QTDataInt("DataRefIndex", 2));
}

// Grows the item list in stages: after the first four items, after the twelfth for sound, and once
// more for a trailing map; each stage returns so the reader next asks for the new items' size.
void AtomSampleDescription::assign(int length, unsigned char* data) {
  AtomQT::assign(length, data);
  // bytesRead counts the entry from its Size field on, so it can be compared directly with
  // entrySize.
  bytesRead += length;
  // Items are added only once every current item has been read.
  if (nextItem < items.count()) return;
  const char* format = items.get("Format")->getString();
  uint32_t entrySize = static_cast<unsigned int>(*items.get("Size"));
  // Stage one: the 16 bytes of size, format, reserved bytes and index are in.
  if (nextItem == 4) {
    // The entry must cover its own fixed part and lie inside its atom.
    if (entrySize < 16 || (limit >= 0 && entrySize > limit))
      throw VDException("Sample description size out of range");
    if (isVideoFormat(format)) {
      items.add(new QTDataInt("Version", 2))
          .add(new QTDataInt("RevisionLevel", 2))
          .add(new QTDataString("Vendor", 4))
          .add(new QTDataInt("TemporalQuality", 4))
          .add(new QTDataInt("SpacialQuality", 4))
          .add(new QTDataInt("Width", 2))
          .add(new QTDataInt("Height", 2))
          .add(new QTDataInt("HorizontalResolution", 4))
          .add(new QTDataInt("VerticalResolution", 4))
          .add(new QTDataInt("DataSize", 4))
          .add(new QTDataInt("FrameCount", 2))
          .add(new QTDataCountedString("CompressorName"))
          .add(new QTDataInt("Depth", 2))
          .add(new QTDataInt("ColourTableId", 2));
    } else if (formatInList(audioFormatList, format)) {
      items.add(new QTDataInt("Version", 2))
          .add(new QTDataInt("RevisionLevel", 2))
          .add(new QTDataString("Vendor", 4))
          .add(new QTDataInt("Channels", 2))
          .add(new QTDataInt("SampleSize", 2))
          .add(new QTDataSignedInt("CompressionId", 2))
          .add(new QTDataInt("PacketSize", 2))
          .add(new QTDataFixedPoint("SampleRate", 4));
    } else {
      // Unknown formats skip the rest in one reserved item: a 40-byte entry with 16 bytes read
      // gives 24.
      items.add(new QTDataReserved(static_cast<int>(entrySize - bytesRead)));
    }
    return;
  }
  // With 4 fixed plus 8 sound items read, a version 1 sound entry gains four 4-byte packet fields.
  if (nextItem == 12 && formatInList(audioFormatList, format) &&
      static_cast<unsigned int>(*items.get("Version")) == 1) {
    items.add(new QTDataInt("SamplesPerPacket", 4))
        .add(new QTDataInt("BytesPerPacket", 4))
        .add(new QTDataInt("BytesPerFrame", 4))
        .add(new QTDataInt("BytesPerSample", 4));
    return;
  }
  // Final stage, reached by video after its 18 items and by sound after 12 or 16: any bytes left
  // become the map, added once.
  if (items.contains("map") || bytesRead >= entrySize) return;
  int rest = static_cast<int>(entrySize - bytesRead);
  // Video extensions are read as AVC1 boxes, other sound as raw bytes.
  if (isVideoFormat(format))
    items.add(new QTDataAVC1("map", rest));
  else if (isMsFormat(format))
    return;  // the rest of the entry is a "wave" atom, walked as a child
  else
    items.add(new QTDataBinary("map", rest));
}
