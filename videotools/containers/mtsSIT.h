/*
 * Holds the fields of a service information table section that mtsSIT's parseSection fills from
 * one packet; getType gives 0x1F to tell it from the PAT and PMT readers.
 */
#pragma once

#include <cstdint>

#include "videotools/containers/mtsBase.h"

// Service information table (read for the analyser's dump only).
class mtsSIT : public mtsBase {
 public:
  int getType() override { return 0x1F; }
  void parseSection(VDParser& parser) override;

  uint32_t table_id_extension = 0;
  uint32_t version_number = 0;
  uint32_t current_next_indicator = 0;
  uint32_t section_number = 0;
  uint32_t last_section_number = 0;
  uint32_t transmission_info_loop_length = 0;
  uint32_t CRC_32 = 0;
};
