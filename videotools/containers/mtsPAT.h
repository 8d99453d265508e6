#pragma once

#include <cstdint>

#include "videotools/containers/mtsBase.h"

// Program association table.
class mtsPAT : public mtsBase {
 public:
  static constexpr int kMaxPrograms = 100;

  int getType() override { return 0; }
  void parseSection(VDParser& parser) override;

  // PID of program 1's map table; throws "Cannot Find Program Map PID".
  int getProgramMapPID();
  // Network PID (program 0); throws "Cannot Find SIT PID".
  int getSITPID();

  uint32_t transport_stream_id = 0;
  uint32_t version_number = 0;
  uint32_t current_next_indicator = 0;
  uint32_t section_number = 0;
  uint32_t last_section_number = 0;
  uint32_t program_number[kMaxPrograms] = {};
  uint32_t PID[kMaxPrograms] = {};
  uint32_t CRC_32 = 0;
  int programCount = 0;  // entries stored from the last section parsed
};
