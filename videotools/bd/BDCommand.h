#pragma once

#include <cstdint>

#include "videotools/bd/BDOperand.h"

class VDParser;
class VDWriter;

// One 12-byte HDMV navigation command. A register operand holds the register
// number, with bit 31 set for a player status register.
class BDCommand {
 public:
  static constexpr uint32_t kPlayerRegister = 0x80000000u;
  static constexpr int kTextSize = 200;

  void readCommand(VDParser& parser);
  // A command of fewer than two operands is written, and left, with a zero
  // source that is not immediate.
  void writeCommand(VDWriter& writer);

  // "??" for a coding outside the known commands.
  const char* getMnemonic() const;
  // The mnemonic and the operands, as the log shows them.
  const char* getText();

  uint32_t operandCount = 0;
  uint32_t group = 0;
  uint32_t subGroup = 0;
  bool immediate1 = false;
  bool immediate2 = false;
  uint32_t branchOption = 0;
  uint32_t compareOption = 0;
  uint32_t setOption = 0;
  uint32_t destination = 0;
  uint32_t source = 0;
  char text[kTextSize] = {};
};

void makeGoto(BDCommand& command, BDOperand destination);
void makeJumpObject(BDCommand& command, BDOperand object);
void makeJumpTitle(BDCommand& command, BDOperand title);
void makePlayAtMark(BDCommand& command, BDOperand playList, BDOperand mark);
void makeCompareEqual(BDCommand& command, BDOperand destination, BDOperand source);
void makeCompareNotEqual(BDCommand& command, BDOperand destination, BDOperand source);
void makeCompareGreater(BDCommand& command, BDOperand destination, BDOperand source);
void makeCompareLessEqual(BDCommand& command, BDOperand destination, BDOperand source);
void makeMove(BDCommand& command, BDOperand destination, BDOperand source);
void makeAdd(BDCommand& command, BDOperand destination, BDOperand source);
void makeRandom(BDCommand& command, BDOperand destination, BDOperand source);
