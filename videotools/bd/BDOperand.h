#pragma once

#include <cstdint>

// An argument of the command builders: a register or an immediate number.
struct BDOperand {
  enum Kind : uint32_t { OPERAND_PSR = 0, OPERAND_GPR = 1, OPERAND_IMMEDIATE = 2 };

  uint32_t value = 0;
  uint32_t kind = OPERAND_IMMEDIATE;
};
