// Tests: libbluray reads the reference tree as the handler does and opens files written from our records.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "BDTestSupport.h"
#include "BlurayOracle.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/IndexExtension.h"
#include "videotools/bd/VDFileManagerStd.h"

// libbluray is the oracle: it opens the trees, reports the index, and its
// HDMV machine runs the movie objects from First Play, tracing each command
// it executes with its own disassembly.

namespace {

// One command from libbluray's trace. object is -1 when the command comes before any "jumping to
// object" line.
struct TracedCommand {
  int object;
  int index;
  uint32_t destination;
  uint32_t source;
  std::string text;  // libbluray's disassembly in this toolkit's notation
};

// Strips spaces, tabs and newlines at both ends. A string made only of these gives "".
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\n") - a + 1);
}

// libbluray's names for the commands the handler builds.
const std::map<std::string, std::string> kMnemonics = {
    {"move", "SET:move"},          {"add", "SET:+"},          {"rnd", "SET:rnd"},
    {"eq", "COMPARE:=="},          {"ne", "COMPARE:!="},      {"gt", "COMPARE:>"},
    {"le", "COMPARE:<="},          {"JUMP_OBJECT", "JUMP:jumpObj"}, {"JUMP_TITLE", "JUMP:jumpTitle"},
    {"PLAY_PL_MK", "PLAY:playplatmk"}, {"GOTO", "GOTO:goto"},
};

// Turns the raw trace into commands. A jump line sets the object for the instruction lines that
// follow it, and any other line is ignored.
std::vector<TracedCommand> parseTrace(const std::string& trace) {
  static const std::regex jump(R"(jumping to object (\d+))");
  // Captures the four-digit command index, skips the first hex word, then takes the destination
  // and source words, the mnemonic and the rest of the line as operands.
  static const std::regex insn(R"((\d{4}):\s+[0-9a-f]{8} ([0-9a-f]{8}),([0-9a-f]{8})\s+(\S+)(.*))");
  std::vector<TracedCommand> out;
  int object = -1;
  std::istringstream lines(trace);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, jump)) {
      object = std::stoi(m[1]);
    } else if (std::regex_search(line, m, insn)) {
      TracedCommand c{object, std::stoi(m[1]), static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)),
                      static_cast<uint32_t>(std::stoul(m[3], nullptr, 16)), ""};
      auto name = kMnemonics.find(m[4]);
      // An unmapped mnemonic is kept as "unknown:<name>", so its text fails the comparison instead
      // of being dropped from it.
      c.text = (name == kMnemonics.end() ? "unknown:" + std::string(m[4]) : name->second) + " ";
      std::stringstream operands(m[5]);
      std::string operand;
      while (std::getline(operands, operand, ',')) {
        operand = trim(operand);
        if (operand.empty()) continue;
        // An operand starting with 'r' is a general register. Any other operand is parsed with
        // base 0, so both hex and decimal are accepted, and it is printed as a signed 32-bit
        // value: "0xffffffff" becomes " -1".
        if (operand[0] == 'r') {
          c.text += " GREG(" + operand.substr(1) + ")";
        } else {
          c.text += " " + std::to_string(static_cast<int32_t>(std::stoul(operand, nullptr, 0)));
        }
      }
      out.push_back(c);
    }
  }
  return out;
}

// Every command libbluray ran is the model's command at that place, with the
// same operands and meaning; returns how many were compared.
int compareTrace(const std::string& root, BDObject& objects) {
  // A 1 MiB buffer for 30 reads. Lines that do not fit are dropped by collect, so a long run only
  // shortens the trace.
  std::vector<char> trace(1 << 20);
  EXPECT_EQ(blurayTraceFirstPlay(root.c_str(), 30, trace.data(), static_cast<int>(trace.size())), 1);
  const std::vector<TracedCommand> run = parseTrace(trace.data());
  for (const TracedCommand& c : run) {
    EXPECT_GE(c.object, 0);
    // Commands in objects beyond the model are skipped without a failure. Only a negative object
    // is reported, through the EXPECT above.
    if (c.object < 0 || c.object >= static_cast<int>(objects.movies.size())) continue;
    auto& commands = objects.movies[c.object].commands;
    EXPECT_LT(c.index, static_cast<int>(commands.size())) << "object " << c.object;
    if (c.index >= static_cast<int>(commands.size())) continue;
    BDCommand& ours = commands[c.index];
    EXPECT_EQ(ours.destination, c.destination) << c.object << "/" << c.index;
    EXPECT_EQ(ours.source, c.source) << c.object << "/" << c.index;
    EXPECT_EQ(std::string(ours.getText()), c.text) << c.object << "/" << c.index;
  }
  // The count includes commands that were skipped, so callers' lower bounds measure how long
  // libbluray ran, not how many commands matched.
  return static_cast<int>(run.size());
}

// Operand builders: gpr names a general register, and imm holds a literal value.
constexpr BDOperand gpr(uint32_t n) { return {n, BDOperand::OPERAND_GPR}; }
constexpr BDOperand imm(uint32_t n) { return {n, BDOperand::OPERAND_IMMEDIATE}; }

}  // namespace

TEST(BlurayOracle, ReferenceTreeReadsAsLibblurayReadsIt) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = bdtest::makeTree("bd-oracle", "menu");
  BlurayIndexAnswer answer;
  // blurayReadIndex is asserted because the comparisons below are meaningless if libbluray could
  // not open the tree.
  ASSERT_EQ(blurayReadIndex(root.c_str(), &answer), 1);
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  handler.readInfo();
  EXPECT_EQ(answer.titles, handler.index.titles.size());
  EXPECT_EQ(answer.firstPlay, handler.index.firstPlayback);
  EXPECT_EQ(answer.topMenu, handler.index.topMenu);
  // Only the handler's title count is compared. The rest of the 32-slot answer array stays zero.
  for (size_t i = 0; i < handler.index.titles.size(); ++i) EXPECT_EQ(answer.titleObject[i], handler.index.titles[i]);
  EXPECT_GE(compareTrace(root, handler.movieObjects), 30);
  bdtest::removeTree(root);

  // libbluray refuses an index without titles ("empty index"); the handler reads it.
  const std::string empty = bdtest::makeTree("bd-oracle-empty", "empty");
  // The answer is reused here. Only the return value matters for the empty tree.
  EXPECT_EQ(blurayReadIndex(empty.c_str(), &answer), 0);
  VDFileManagerStd emptyManager(empty.c_str());
  BDMV emptyHandler(&emptyManager, nullptr);
  emptyHandler.readInfo();
  EXPECT_TRUE(emptyHandler.index.titles.empty());
  bdtest::removeTree(empty);
}

TEST(BlurayOracle, FilesWrittenFromRecordsOpenWithTheirValues) {
  const std::string root = bdtest::makeTree("bd-oracle-write");
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  // A menu loop over three titles, each title setting and testing registers.
  const uint32_t n = 3;
  // Movies are numbered in the order they are added: menu 0, loop 1, the three picks 2 to 4, First
  // Play 5 and the titles 6 to 8. The checks on firstPlay 5 and titleObject 6 and 8 below rely on
  // this order.
  BDMovie& menu = handler.movieObjects.addMovie();
  makeCompareNotEqual(menu.addCommand(), gpr(1), imm(0xFFFFFFFF));
  makeJumpObject(menu.addCommand(), imm(1));
  BDMovie& loop = handler.movieObjects.addMovie();
  // The loop counts GPR0 round from 1 to n and jumps to the pick for that value. With GPR0 = 3,
  // the add makes 4, which is greater than 3, so it is moved back to 1, and the compare with 1
  // leads to jumpObj 2.
  makeAdd(loop.addCommand(), gpr(0), imm(1));
  makeCompareGreater(loop.addCommand(), gpr(0), imm(n));
  makeMove(loop.addCommand(), gpr(0), imm(1));
  for (uint32_t j = 1; j <= n; ++j) {
    makeCompareEqual(loop.addCommand(), gpr(0), imm(j));
    makeJumpObject(loop.addCommand(), imm(j + 1));
  }
  makeJumpObject(loop.addCommand(), imm(1));
  for (uint32_t j = 1; j <= n; ++j) {
    BDMovie& pick = handler.movieObjects.addMovie();
    makeMove(pick.addCommand(), gpr(0), imm(j));
    makeJumpTitle(pick.addCommand(), imm(j));
  }
  BDMovie& first = handler.movieObjects.addMovie();
  makeMove(first.addCommand(), gpr(0), imm(0));
  makeJumpObject(first.addCommand(), imm(1));
  const uint32_t firstPlay = first.id;  // the reference dies with the next movie
  IndexExtension idex;
  idex.is24 = 1;
  for (uint32_t t = 1; t <= n; ++t) {
    BDMovie& title = handler.movieObjects.addMovie();
    // Each title copies the previous GPR0 into GPR3, stores its own number, compares, draws a
    // random value into GPR5 and jumps to title 0.
    makeMove(title.addCommand(), gpr(3), gpr(0));
    makeMove(title.addCommand(), gpr(0), imm(t));
    makeCompareLessEqual(title.addCommand(), gpr(3), imm(t));
    makeRandom(title.addCommand(), gpr(5), imm(6));
    makeJumpTitle(title.addCommand(), imm(0));
    handler.index.titles.push_back(title.id);
    // One play-list pair per title: play list t with attribute 1 and title id t - 1.
    idex.addPlayListPair(static_cast<int>(t), 1, static_cast<int>(t - 1));
  }
  handler.index.firstPlayback = firstPlay;
  handler.index.topMenu = 0;
  // The identifiers 0x1000/0x0100 are the pair under which an IndexExtension payload is rebuilt as
  // a typed payload.
  handler.index.addExtension(0x1000, 0x0100, &idex);
  VDFileDescPtr indexFile = manager.getFile("BDMV/index.bdmv");
  VDFileDescPtr objectFile = manager.getFile("BDMV/MovieObject.bdmv");
  handler.writeIndex(*indexFile);
  handler.writeMovieObjects(*objectFile);

  BlurayIndexAnswer answer;
  ASSERT_EQ(blurayReadIndex(root.c_str(), &answer), 1);
  EXPECT_EQ(answer.titles, 3u);
  EXPECT_EQ(answer.firstPlay, 5u);
  EXPECT_EQ(answer.topMenu, 0u);
  EXPECT_EQ(answer.titleObject[0], 6u);
  EXPECT_EQ(answer.titleObject[2], 8u);
  // The loop and title objects keep the machine running, so a longer trace than the reference
  // tree's is required.
  EXPECT_GE(compareTrace(root, handler.movieObjects), 40);
  bdtest::removeTree(root);
}
