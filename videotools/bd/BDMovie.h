#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/BDCommand.h"

// One movie object: a numbered program of navigation commands.
class BDMovie {
 public:
  // Appends a zeroed command.
  BDCommand& addCommand();
  BDCommand& addCommand(const BDCommand& command);

  uint32_t id = 0;
  std::vector<BDCommand> commands;
};
