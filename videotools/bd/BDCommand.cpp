// Navigation commands: reading and writing the 12 bytes, mnemonics and text, and makers of common commands.
#include "videotools/bd/BDCommand.h"

#include <cstdio>
#include <cstring>

#include "videotools/core/VDParser.h"
#include "videotools/core/VDWriter.h"

namespace {

const char* pick(const char* const* names, int count, uint32_t option) {
  return option < static_cast<uint32_t>(count) && names[option] ? names[option] : "??";
}

// An immediate operand keeps its value and sets the flag. A PSR operand gets bit 31 ORed in so
// that getText can tell it from a general register: PSR 4 becomes 0x80000004. Any other kind is
// stored as its bare value and is not immediate.
void setOperand(BDOperand operand, uint32_t* value, bool* immediate) {
  *immediate = operand.kind == BDOperand::OPERAND_IMMEDIATE;
  *value = operand.kind == BDOperand::OPERAND_PSR ? (operand.value | BDCommand::kPlayerRegister) : operand.value;
}

// Sets only the five selector fields. The operand count and the operands come from oneOperand or
// twoOperands, which every maker calls after this.
void shape(BDCommand& c, uint32_t group, uint32_t subGroup, uint32_t branch, uint32_t compare, uint32_t set) {
  c.group = group;
  c.subGroup = subGroup;
  c.branchOption = branch;
  c.compareOption = compare;
  c.setOption = set;
}

// Leaves source and immediate2 as they were. writeCommand zeroes them because the count is 1.
void oneOperand(BDCommand& c, BDOperand destination) {
  c.operandCount = 1;
  setOperand(destination, &c.destination, &c.immediate1);
}

void twoOperands(BDCommand& c, BDOperand destination, BDOperand source) {
  c.operandCount = 2;
  setOperand(destination, &c.destination, &c.immediate1);
  setOperand(source, &c.source, &c.immediate2);
}

}  // namespace

// Reads one 96-bit command. The first 32 bits pack count 3, group 2, subGroup 3, two immediate
// flags, 2 reserved, branch 4, 4 reserved, compare 4, 3 reserved and set 5 bits. The two 32-bit
// operands follow, giving 12 bytes in all.
void BDCommand::readCommand(VDParser& parser) {
  operandCount = parser.u(3);
  group = parser.u(2);
  subGroup = parser.u(3);
  immediate1 = parser.u(1) != 0;
  immediate2 = parser.u(1) != 0;
  // Reserved bits are read and dropped; writeCommand writes zeros in their place.
  parser.u(2);
  branchOption = parser.u(4);
  parser.u(4);
  compareOption = parser.u(4);
  parser.u(3);
  setOption = parser.u(5);
  destination = parser.u(32);
  source = parser.u(32);
}

void BDCommand::writeCommand(VDWriter& writer) {
  // Clears the fields on the object itself, not only in the output, so a later getText shows no
  // second operand.
  if (operandCount < 2) {
    immediate2 = false;
    source = 0;
  }
  writer.writeBits(3, operandCount);
  writer.writeBits(2, group);
  writer.writeBits(3, subGroup);
  writer.writeBits(1, immediate1);
  writer.writeBits(1, immediate2);
  writer.writeBits(2, 0);
  writer.writeBits(4, branchOption);
  writer.writeBits(4, 0);
  writer.writeBits(4, compareOption);
  writer.writeBits(3, 0);
  writer.writeBits(5, setOption);
  writer.writeBits(32, destination);
  writer.writeBits(32, source);
}

// group chooses the table. subGroup chooses within groups 0 and 2, and group 1 ignores it. The
// option field of that group indexes the table: group 2, subGroup 0, setOption 3 gives "SET:+".
const char* BDCommand::getMnemonic() const {
  static const char* const kGoto[] = {"GOTO:noop", "GOTO:goto", "GOTO:break"};
  static const char* const kJump[] = {"JUMP:jumpObj", "JUMP:jumpTitle", "JUMP:callObj", "JUMP:callTitle",
                                      "JUMP:resume"};
  static const char* const kPlay[] = {"PLAY:playpl", "PLAY:playplatpi", "PLAY:playplatmk",
                                      "PLAY:terminatepl", "PLAY:linkpi", "PLAY:linkmk"};
  static const char* const kCompare[] = {nullptr, "COMPARE:==b", "COMPARE:==", "COMPARE:!=",
                                         "COMPARE:>=", "COMPARE:>", "COMPARE:<=", "COMPARE:<"};
  static const char* const kSet[] = {nullptr, "SET:move", "SET:swap", "SET:+", "SET:-", "SET:*",
                                     "SET:/", "SET:%", "SET:rnd", "SET:&", "SET:|", "SET:^",
                                     "SET:bitset", "SET:bitclear", "SET:<<", "SET:>>"};
  static const char* const kSetSystem[] = {nullptr, "SET:setstream", "SET:setnvtimer", "SET:setbuttonpage"};
  switch (group) {
    case 0:
      if (subGroup == 0) return pick(kGoto, 3, branchOption);
      if (subGroup == 1) return pick(kJump, 5, branchOption);
      if (subGroup == 2) return pick(kPlay, 6, branchOption);
      return "??";
    case 1:
      return pick(kCompare, 8, compareOption);
    case 2:
      if (subGroup == 0) return pick(kSet, 16, setOption);
      if (subGroup == 1) return pick(kSetSystem, 4, setOption);
      return "??";
    default:
      return "??";
  }
}

const char* BDCommand::getText() {
  // snprintf returns the length it wanted, which can exceed the room left. The loop test on used
  // therefore stops adding operands once the text is full. Each operand adds its own leading space
  // after the mnemonic's space: a move of GREG 3 and immediate 5 reads "SET:move  GREG(3) 5".
  int used = std::snprintf(text, sizeof(text), "%s ", getMnemonic());
  // HDMV has two operands at most; a larger count shows those two.
  const uint32_t shown = operandCount < 2 ? operandCount : 2;
  for (uint32_t i = 0; i < shown && used < kTextSize; ++i) {
    const uint32_t value = i == 0 ? destination : source;
    const bool immediate = i == 0 ? immediate1 : immediate2;
    const size_t room = sizeof(text) - static_cast<size_t>(used);
    int n;
    if (immediate) {
      // Shown as signed 32-bit, so 0xFFFFFFFF prints as -1.
      n = std::snprintf(text + used, room, " %i", static_cast<int32_t>(value));
    } else if (value & kPlayerRegister) {
      n = std::snprintf(text + used, room, " PREG(%i)", static_cast<int>(value & 0xFFF));
    } else {
      n = std::snprintf(text + used, room, " GREG(%i)", static_cast<int>(value & 0xFFF));
    }
    used += n;
  }
  return text;
}

// Group 0, subGroup 0, branch 1, which getMnemonic shows as "GOTO:goto". Each maker's codes match
// one entry of those tables.
void makeGoto(BDCommand& c, BDOperand destination) {
  shape(c, 0, 0, 1, 0, 0);
  oneOperand(c, destination);
}

// Branch 0 of subGroup 1 is "JUMP:jumpObj"; makeJumpTitle's branch 1 is "JUMP:jumpTitle".
void makeJumpObject(BDCommand& c, BDOperand object) {
  shape(c, 0, 1, 0, 0, 0);
  oneOperand(c, object);
}

void makeJumpTitle(BDCommand& c, BDOperand title) {
  shape(c, 0, 1, 1, 0, 0);
  oneOperand(c, title);
}

// Branch 2 of subGroup 2 is "PLAY:playplatmk"; the play list is the destination and the mark is
// the source.
void makePlayAtMark(BDCommand& c, BDOperand playList, BDOperand mark) {
  shape(c, 0, 2, 2, 0, 0);
  twoOperands(c, playList, mark);
}

// The compare options used by these makers are 2 "==", 3 "!=", 5 ">" and 6 "<=".
void makeCompareEqual(BDCommand& c, BDOperand destination, BDOperand source) {
  shape(c, 1, 0, 0, 2, 0);
  twoOperands(c, destination, source);
}

void makeCompareNotEqual(BDCommand& c, BDOperand destination, BDOperand source) {
  shape(c, 1, 0, 0, 3, 0);
  twoOperands(c, destination, source);
}

void makeCompareGreater(BDCommand& c, BDOperand destination, BDOperand source) {
  shape(c, 1, 0, 0, 5, 0);
  twoOperands(c, destination, source);
}

void makeCompareLessEqual(BDCommand& c, BDOperand destination, BDOperand source) {
  shape(c, 1, 0, 0, 6, 0);
  twoOperands(c, destination, source);
}

// Set options 1, 3 and 8 map to "SET:move", "SET:+" and "SET:rnd".
void makeMove(BDCommand& c, BDOperand destination, BDOperand source) {
  shape(c, 2, 0, 0, 0, 1);
  twoOperands(c, destination, source);
}

void makeAdd(BDCommand& c, BDOperand destination, BDOperand source) {
  shape(c, 2, 0, 0, 0, 3);
  twoOperands(c, destination, source);
}

void makeRandom(BDCommand& c, BDOperand destination, BDOperand source) {
  shape(c, 2, 0, 0, 0, 8);
  twoOperands(c, destination, source);
}
