// A BDAV clip information record: its file name from its number, and its EP maps.
#include "videotools/bd/BDAVClipInfo.h"

#include "videotools/bd/BDPlayList.h"

BDAVClipInfo::BDAVClipInfo(int n) : BDBaseFile("M2TS", "0110"), number(n) { formatFileName(fileName, number, "clpi"); }

BDAVClipInfo::BDAVClipInfo(const char* path) : BDBaseFile("M2TS", "0110"), number(getFileNumber(path)) {
  formatFileName(fileName, number, "clpi");
}

EPMapEntry& BDAVClipInfo::addEPMap() {
  epMaps.emplace_back();
  return epMaps.back();
}
