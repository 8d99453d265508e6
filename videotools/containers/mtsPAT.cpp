// Reads a program association table, checking its CRC.
#include "videotools/containers/mtsPAT.h"

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

void mtsPAT::parseSection(VDParser& p) {
  // Reset before anything is read, so a section that throws partway leaves no entries from an
  // earlier one.
  programCount = 0;
  readSectionStart(p);
  transport_stream_id = p.u(16);
  p.u(2);
  version_number = p.u(5);
  current_next_indicator = p.u(1);
  section_number = p.u(8);
  last_section_number = p.u(8);
  // Besides 4 bytes per entry, section_length counts 5 header bytes and the 4-byte CRC: 21 gives
  // (21 - 9) / 4 = 3 entries.
  const int entries = section_length >= 9 ? static_cast<int>(section_length - 9) / 4 : 0;
  for (int i = 0; i < entries; i++) {
    const uint32_t number = p.u(16);
    p.u(3);
    const uint32_t pid = p.u(13);
    // Entries past kMaxPrograms are still read, which keeps the reader aligned on the CRC, but
    // they are not stored.
    if (i < kMaxPrograms) {
      program_number[i] = number;
      PID[i] = pid;
      programCount = i + 1;
    }
  }
  CRC_32 = p.u(32);
  if (!p.checkCRC()) throw VDException("Failed CRC Check");
}

int mtsPAT::getProgramMapPID() {
  for (int i = 0; i < programCount; i++)
    if (program_number[i] == 1) return static_cast<int>(PID[i]);
  throw VDException("Cannot Find Program Map PID");
}

int mtsPAT::getSITPID() {
  for (int i = 0; i < programCount; i++)
    if (program_number[i] == 0) return static_cast<int>(PID[i]);
  throw VDException("Cannot Find SIT PID");
}
