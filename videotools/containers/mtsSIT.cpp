// Reads a service information table for the analyser's dump.
#include "videotools/containers/mtsSIT.h"

#include "videotools/core/VDParser.h"

void mtsSIT::parseSection(VDParser& p) {
  readSectionStart(p);
  table_id_extension = p.u(16);
  p.u(2);
  version_number = p.u(5);
  current_next_indicator = p.u(1);
  section_number = p.u(8);
  last_section_number = p.u(8);
  p.u(4);
  transmission_info_loop_length = p.u(12);
  mtsSeekByte(p, p.bytePos + static_cast<int>(transmission_info_loop_length));
  while (p.bytePos < sectionEnd - 4) {
    p.u(16);  // service_id
    p.u(1);
    p.u(3);  // running_status
    const int loop = static_cast<int>(p.u(12));
    mtsSeekByte(p, p.bytePos + loop);
  }
  CRC_32 = p.u(32);  // this table's CRC is not checked
}
