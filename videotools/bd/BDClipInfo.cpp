// A clip information record: its file name from its number, and its EP maps.
#include "videotools/bd/BDClipInfo.h"

#include "videotools/bd/BDPlayList.h"

BDClipInfo::BDClipInfo(int n) : BDBaseFile("HDMV", "0100"), number(n) { formatFileName(fileName, number, "clpi"); }

BDClipInfo::BDClipInfo(const char* path) : number(getFileNumber(path)) { formatFileName(fileName, number, "clpi"); }

EPMapEntry& BDClipInfo::addEPMap() {
  epMaps.emplace_back();
  return epMaps.back();
}
