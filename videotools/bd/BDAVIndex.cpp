// The record of "info.bdav": its user-interface fields and name.
#include "videotools/bd/BDAVIndex.h"

#include <cstdio>

BDAVIndex::BDAVIndex() : BDBaseFile("BDAV", "0100") { setName("BDAV"); }

void BDAVIndex::setName(const char* text) { std::snprintf(name, sizeof(name), "%.255s", text); }
