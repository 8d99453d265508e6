// A BDAV clip information record: numbered, or named by its file.
#include "videotools/bd/BDAVClipInfo.h"

#include "videotools/bd/BDPlayList.h"

BDAVClipInfo::BDAVClipInfo(int n) : BDClipInfoBase(n, "TSHV", "M2TS", "0110") {}

BDAVClipInfo::BDAVClipInfo(const char* path) : BDClipInfoBase(getFileNumber(path), "TSHV", "M2TS", "0110") {}
