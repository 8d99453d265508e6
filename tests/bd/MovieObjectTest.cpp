// Tests: navigation commands built, encoded and printed, and the movie object file's layout and round trips.
#include <gtest/gtest.h>

#include "BDTestSupport.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each operand maker pairs a number with its kind. The table below expects a processor register to
// be coded with its top bit set, so psr(5) becomes 0x80000005 and psr(4095) becomes 0x80000FFF.
constexpr BDOperand gpr(uint32_t n) { return {n, BDOperand::OPERAND_GPR}; }
constexpr BDOperand psr(uint32_t n) { return {n, BDOperand::OPERAND_PSR}; }
constexpr BDOperand imm(uint32_t n) { return {n, BDOperand::OPERAND_IMMEDIATE}; }

// Writes one command into a fresh 1000-byte buffered writer and copies out exactly the bytes
// written. Every command here comes back as 12 bytes: a 4-byte word, then the destination, then
// the source.
Bytes encode(BDCommand& command) {
  VDBufferedWriter writer(1000);
  command.writeCommand(writer);
  return Bytes(writer.buffer, writer.buffer + writer.getSize());
}

// Reads a big-endian 32-bit word at byte offset at, which is how command words and file lengths
// are checked. Four bytes must exist from at onward.
uint32_t be32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

}  // namespace

// Each builder is checked four ways: its coded bytes, its printed text, and a parse of those bytes
// that must encode to the same 12 bytes and print the same text.
TEST(NavigationCommands, BuildersEncodeDecodeAndPrint) {
  // The expected texts show how operands print. An immediate prints as a signed number, so
  // 0xFFFFFFFF reads -1. A register prints as GREG(n) or PREG(n). gpr(4096) is coded in full as
  // 4096 yet is expected to print GREG(0).
  struct Case {
    const char* name;
    std::function<void(BDCommand&)> build;
    uint32_t word;  // first 32 bits as coded
    uint32_t destination;
    uint32_t source;
    const char* text;
  } cases[] = {
      {"goto", [](BDCommand& c) { makeGoto(c, imm(4)); }, 0x20810000, 4, 0, "GOTO:goto  4"},
      {"jumpObject", [](BDCommand& c) { makeJumpObject(c, imm(1)); }, 0x21800000, 1, 0, "JUMP:jumpObj  1"},
      {"jumpTitle", [](BDCommand& c) { makeJumpTitle(c, gpr(2)); }, 0x21010000, 2, 0, "JUMP:jumpTitle  GREG(2)"},
      {"playAtMark", [](BDCommand& c) { makePlayAtMark(c, imm(1), imm(0)); }, 0x42C20000, 1, 0,
       "PLAY:playplatmk  1 0"},
      {"equal", [](BDCommand& c) { makeCompareEqual(c, gpr(3), psr(5)); }, 0x48000200, 3, 0x80000005,
       "COMPARE:==  GREG(3) PREG(5)"},
      {"notEqual", [](BDCommand& c) { makeCompareNotEqual(c, gpr(1), imm(0xFFFFFFFF)); }, 0x48400300, 1,
       0xFFFFFFFF, "COMPARE:!=  GREG(1) -1"},
      {"greater", [](BDCommand& c) { makeCompareGreater(c, gpr(0), imm(2)); }, 0x48400500, 0, 2,
       "COMPARE:>  GREG(0) 2"},
      {"lessEqual", [](BDCommand& c) { makeCompareLessEqual(c, psr(4095), gpr(4096)); }, 0x48000600, 0x80000FFF,
       4096, "COMPARE:<=  PREG(4095) GREG(0)"},
      {"move", [](BDCommand& c) { makeMove(c, gpr(0), imm(1)); }, 0x50400001, 0, 1, "SET:move  GREG(0) 1"},
      {"moveRegisters", [](BDCommand& c) { makeMove(c, gpr(3), gpr(0)); }, 0x50000001, 3, 0,
       "SET:move  GREG(3) GREG(0)"},
      {"add", [](BDCommand& c) { makeAdd(c, gpr(0), imm(1)); }, 0x50400003, 0, 1, "SET:+  GREG(0) 1"},
      {"random", [](BDCommand& c) { makeRandom(c, gpr(7), imm(6)); }, 0x50400008, 7, 6, "SET:rnd  GREG(7) 6"},
  };
  for (Case& c : cases) {
    BDCommand command;
    command.branchOption = 9;  // every builder sets all three options
    command.compareOption = 9;
    command.setOption = 9;
    c.build(command);
    const Bytes bytes = encode(command);
    // ASSERT returns from the whole test, so a wrong length ends the table here instead of letting
    // be32 read past the bytes.
    ASSERT_EQ(bytes.size(), 12u) << c.name;
    EXPECT_EQ(be32(bytes, 0), c.word) << c.name << std::hex << " " << be32(bytes, 0);
    EXPECT_EQ(be32(bytes, 4), c.destination) << c.name;
    EXPECT_EQ(be32(bytes, 8), c.source) << c.name;
    EXPECT_STREQ(command.getText(), c.text) << c.name;
    BDCommand back;
    // The parser gets exactly the 12 coded bytes and no logger. Reading fills a blank command, so
    // any field the reader skips shows up as a different re-encoding.
    VDParser parser(bytes.data(), 12, nullptr);
    back.readCommand(parser);
    EXPECT_EQ(encode(back), bytes) << c.name;
    EXPECT_STREQ(back.getText(), c.text) << c.name;
  }
}

// Even though the source and its immediate flag are left set, the encoding writes a zero source
// word and a clear 0x40 bit in the second byte. The last two checks show that writing also resets
// those fields in the command itself.
TEST(NavigationCommands, OneOperandCommandsWriteNoSource) {
  BDCommand command;
  command.source = 77;
  command.immediate2 = true;
  makeJumpObject(command, imm(3));
  EXPECT_EQ(command.source, 77u);  // the builder leaves it
  const Bytes bytes = encode(command);
  EXPECT_EQ(be32(bytes, 8), 0u);
  EXPECT_EQ(bytes[1] & 0x40, 0);
  EXPECT_EQ(command.source, 0u);
  EXPECT_FALSE(command.immediate2);
}

TEST(NavigationCommands, MnemonicTable) {
  struct Case {
    uint32_t group, subGroup, branch, compare, set;
    const char* mnemonic;
  } cases[] = {
      {0, 0, 0, 0, 0, "GOTO:noop"},        {0, 0, 2, 0, 0, "GOTO:break"},       {0, 0, 3, 0, 0, "??"},
      {0, 1, 2, 0, 0, "JUMP:callObj"},     {0, 1, 3, 0, 0, "JUMP:callTitle"},   {0, 1, 4, 0, 0, "JUMP:resume"},
      {0, 1, 5, 0, 0, "??"},               {0, 2, 0, 0, 0, "PLAY:playpl"},      {0, 2, 1, 0, 0, "PLAY:playplatpi"},
      {0, 2, 3, 0, 0, "PLAY:terminatepl"}, {0, 2, 4, 0, 0, "PLAY:linkpi"},      {0, 2, 5, 0, 0, "PLAY:linkmk"},
      {0, 2, 6, 0, 0, "??"},               {0, 3, 0, 0, 0, "??"},               {1, 0, 0, 1, 0, "COMPARE:==b"},
      {1, 7, 0, 4, 0, "COMPARE:>="},       {1, 3, 0, 7, 0, "COMPARE:<"},        {1, 0, 0, 0, 0, "??"},
      {1, 0, 0, 8, 0, "??"},               {2, 0, 0, 0, 2, "SET:swap"},         {2, 0, 0, 0, 4, "SET:-"},
      {2, 0, 0, 0, 5, "SET:*"},            {2, 0, 0, 0, 6, "SET:/"},            {2, 0, 0, 0, 7, "SET:%"},
      {2, 0, 0, 0, 9, "SET:&"},            {2, 0, 0, 0, 10, "SET:|"},           {2, 0, 0, 0, 11, "SET:^"},
      {2, 0, 0, 0, 12, "SET:bitset"},      {2, 0, 0, 0, 13, "SET:bitclear"},    {2, 0, 0, 0, 14, "SET:<<"},
      {2, 0, 0, 0, 15, "SET:>>"},          {2, 0, 0, 0, 16, "??"},              {2, 0, 0, 0, 0, "??"},
      {2, 1, 0, 0, 1, "SET:setstream"},    {2, 1, 0, 0, 2, "SET:setnvtimer"},   {2, 1, 0, 0, 3, "SET:setbuttonpage"},
      {2, 1, 0, 0, 4, "??"},               {2, 2, 0, 0, 1, "??"},               {3, 0, 0, 0, 0, "??"},
  };
  for (const Case& c : cases) {
    BDCommand command;
    command.group = c.group;
    command.subGroup = c.subGroup;
    command.branchOption = c.branch;
    command.compareOption = c.compare;
    command.setOption = c.set;
    EXPECT_STREQ(command.getMnemonic(), c.mnemonic) << c.group << "/" << c.subGroup;
  }
  // getText prints the mnemonic, two spaces and the operands. immediate1 makes the destination
  // print as the plain number 5. The source is not marked immediate and has its top bit set, so
  // 0x80000010 prints as PREG(16).
  BDCommand odd;
  odd.group = 0;
  odd.branchOption = 3;
  odd.operandCount = 2;
  odd.immediate1 = true;
  odd.destination = 5;
  odd.source = 0x80000010;
  EXPECT_STREQ(odd.getText(), "??  5 PREG(16)");
  odd.operandCount = 7;  // more than HDMV has: the two operands are shown
  EXPECT_STREQ(odd.getText(), "??  5 PREG(16)");
  // With no operands, only the mnemonic and a single trailing space remain.
  odd.operandCount = 0;
  EXPECT_STREQ(odd.getText(), "?? ");
}

namespace {

// Each test gets its own scratch tree, made in SetUp and removed in TearDown, with a file manager
// rooted there. The movie object file always sits at BDMV/MovieObject.bdmv under that root.
class MovieObjectFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root = bdtest::makeTree("bd-mobj");
    manager = std::make_unique<VDFileManagerStd>(root.c_str());
  }
  void TearDown() override { bdtest::removeTree(root); }

  // Writes through the manager, then reads the file back from disk, so the bytes checked are the
  // ones that reached the file.
  Bytes write(BDMV& handler) {
    VDFileDescPtr file = manager->getFile("BDMV/MovieObject.bdmv");
    handler.writeMovieObjects(*file);
    return bdtest::readBytes(root + "/BDMV/MovieObject.bdmv");
  }
  // Puts the given bytes on disk before reading through the manager, so a test can hand the reader
  // edited or empty contents.
  void read(BDMV& handler, const Bytes& bytes) {
    bdtest::writeBytes(root + "/BDMV/MovieObject.bdmv", bytes);
    VDFileDescPtr file = manager->getFile("BDMV/MovieObject.bdmv");
    handler.readMovieObjects(*file);
  }

  bdtest::QuietGlobalLog quiet;
  std::string root;
  std::unique_ptr<VDFileManagerStd> manager;
};

}  // namespace

// An empty handler writes the 50-byte reference file, with 6 in the word at 40. One movie of three
// 12-byte commands plus one empty movie adds 4 + 36 and then 4, giving 6 + 40 + 4 = 50. The first
// movie's two flag bytes sit at 50, right after the empty file's end.
TEST_F(MovieObjectFile, SizesFollowTheObjects) {
  BDMV handler(manager.get(), nullptr);
  Bytes bytes = write(handler);
  EXPECT_EQ(bytes, bdtest::readBytes(bdtest::referenceFile("empty", "MovieObject.bdmv")));
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(be32(bytes, 8), 0u);
  EXPECT_EQ(be32(bytes, 40), 6u);

  BDMovie& first = handler.movieObjects.addMovie();
  for (int k = 0; k < 3; ++k) makeMove(first.addCommand(), gpr(k), imm(k));
  handler.movieObjects.addMovie();
  // Movies are numbered as they are added, so the second one gets id 1.
  EXPECT_EQ(handler.movieObjects.movies[1].id, 1u);
  bytes = write(handler);
  EXPECT_EQ(be32(bytes, 40), 6u + (4 + 12 * 3) + 4);
  EXPECT_EQ(bytes[50], 0x80);
  EXPECT_EQ(bytes[51], 0x00);
}

// Reading appends: the handler already holds one movie, so the file's movie lands at index 1 with
// id 1. Once the first movie is dropped, that movie is written first, and its flags come out as
// 0x80 0x00 whatever the read bytes held.
TEST_F(MovieObjectFile, ReadingAppendsAndRewritesFlags) {
  BDMV source(manager.get(), nullptr);
  BDMovie& movie = source.movieObjects.addMovie();
  makeJumpTitle(movie.addCommand(), imm(1));
  Bytes bytes = write(source);
  bytes[50] = 0x7F;  // flags as another writer may leave them
  bytes[51] = 0xFF;

  BDMV handler(manager.get(), nullptr);
  handler.movieObjects.addMovie();
  read(handler, bytes);
  ASSERT_EQ(handler.movieObjects.movies.size(), 2u);
  EXPECT_EQ(handler.movieObjects.movies[1].id, 1u);
  EXPECT_STREQ(handler.movieObjects.movies[1].commands[0].getText(), "JUMP:jumpTitle  1");
  handler.movieObjects.movies.erase(handler.movieObjects.movies.begin());
  const Bytes again = write(handler);
  EXPECT_EQ(again[50], 0x80);
  EXPECT_EQ(again[51], 0x00);
}

// A fresh handler for each tree keeps the second read from appending to the first tree's movies,
// which would break the byte-for-byte match.
TEST_F(MovieObjectFile, ReferenceFilesRoundTripByteForByte) {
  for (const char* tree : {"empty", "menu"}) {
    const Bytes reference = bdtest::readBytes(bdtest::referenceFile(tree, "MovieObject.bdmv"));
    BDMV handler(manager.get(), nullptr);
    read(handler, reference);
    EXPECT_EQ(write(handler), reference) << tree;
  }
}

// A file of no bytes must raise VDException with this text rather than read as zero movies. If the
// read returns, FAIL records the failure and leaves the test.
TEST_F(MovieObjectFile, EmptyFileIsRefused) {
  BDMV handler(manager.get(), nullptr);
  try {
    read(handler, {});
    FAIL() << "accepted";
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "movie object file empty");
  }
}
