#pragma once
#include <cstdint>

class VDParser;

// Reads one scaling list of size 16 or 64 (7.3.2.1.1.1). The weight of scan position j goes to
// list[rasterOf[j]], or to list[j] when rasterOf is null. useDefault is set when the first delta
// selects the default list.
void readScalingList(VDParser& parser, uint8_t* list, int size, const uint8_t* rasterOf, bool* useDefault);

// The same in raster order over the frame zig-zag scan.
void scaling_list(unsigned char* list, int size, bool* useDefault, VDParser& parser);
