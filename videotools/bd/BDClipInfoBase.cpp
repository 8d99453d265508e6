// The clip information fields shared by BDMV and BDAV records: the file name from the number, and the EP maps.
#include "videotools/bd/BDClipInfoBase.h"

#include <cstring>

#include "videotools/bd/BDPlayList.h"

BDClipInfoBase::BDClipInfoBase(int n, const char* format) : number(n) {
  std::strncpy(FormatIdentifier, format, 4);
  formatFileName(fileName, number, "clpi");
}

BDClipInfoBase::BDClipInfoBase(int n, const char* format, const char* typeIndicator, const char* version)
    : BDBaseFile(typeIndicator, version), number(n) {
  std::strncpy(FormatIdentifier, format, 4);
  formatFileName(fileName, number, "clpi");
}

EPMapEntry& BDClipInfoBase::addEPMap() {
  epMaps.emplace_back();
  return epMaps.back();
}
