// A clip information record: numbered, or named by its file.
#include "videotools/bd/BDClipInfo.h"

#include "videotools/bd/BDPlayList.h"

BDClipInfo::BDClipInfo(int n) : BDClipInfoBase(n, "HDMV", "HDMV", "0100") {}

BDClipInfo::BDClipInfo(const char* path) : BDClipInfoBase(getFileNumber(path), "HDMV") {}
