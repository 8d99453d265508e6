// Bounded copies of description texts, saturating double-to-int conversion, the shared description fields.
#include "videotools/core/VDCodecDesc.h"

#include <cstring>

// Nothing is written when destinationSize is not positive. limit leaves room for the terminator,
// and the copy also stops at a terminator in the source: size 4 with "Audio" of size 5 writes
// "Aud" and a terminator.
void copyDescText(char* destination, int destinationSize, const char* source, int sourceSize) {
  if (destinationSize <= 0) return;
  int n = 0;
  int limit = destinationSize - 1 < sourceSize ? destinationSize - 1 : sourceSize;
  while (n < limit && source[n] != '\0') {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = '\0';
}

int32_t truncateToInt32(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Both arrays are zeroed before strcpy, so the bytes after each terminator are defined when copyTo
// copies the full width. Any kind other than VDStreamKindVideo is labelled "Audio".
VDCodecDesc::VDCodecDesc(int k) : kind(k) {
  std::memset(codecName, 0, sizeof codecName);
  std::memset(typeText, 0, sizeof typeText);
  std::strcpy(typeText, k == VDStreamKindVideo ? "Video" : "Audio");
}

// Copying onto itself returns at once. Only the base fields are copied here; fields of a derived
// class are left untouched.
void VDCodecDesc::copyTo(VDCodecDesc& other) {
  if (&other == this) return;
  std::memcpy(other.codecName, codecName, sizeof codecName);
  other.codecId = codecId;
  other.kind = kind;
  std::memcpy(other.typeText, typeText, sizeof typeText);
  other.startOffset = startOffset;
}

// Each name function returns a string literal that lives for the whole program. Codes a switch
// does not list, such as 0, fall to "unknown", and so does a code between listed ones:
// aspectRatioName(1) gives "unknown".
const char* videoFormatName(int code) {
  switch (code) {
    case 1: return "480i";
    case 2: return "576i";
    case 3: return "480p";
    case 4: return "1080i";
    case 5: return "720p";
    case 6: return "1080p";
    default: return "unknown";
  }
}

const char* frameRateName(int code) {
  switch (code) {
    case 1: return "23.976..";
    case 2: return "24";
    case 3: return "25";
    case 4: return "29.97";
    case 5: return "reserved";
    case 6: return "50";
    case 7: return "59.94";
    default: return "unknown";
  }
}

const char* aspectRatioName(int code) {
  switch (code) {
    case 2: return "4:3";
    case 3: return "16:9";
    default: return "unknown";
  }
}

const char* audioPresentationTypeName(int code) {
  switch (code) {
    case 1: return "mono channel";
    case 3: return "stereo channel";
    case 6: return "multi channel";
    default: return "unknown";
  }
}

const char* samplingFrequencyName(int code) {
  switch (code) {
    case 1: return "48 kHz";
    case 4: return "96 kHz";
    case 5: return "192 kHz";
    default: return "unknown";
  }
}
