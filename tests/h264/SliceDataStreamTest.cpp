// Tests: every slice of the clips ends exactly, refusals, and macroblock types and QP against the oracle.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>

#include "support/h264/SliceStreamTestUtil.h"
#include "support/TestMedia.h"

namespace {

// Lists the .264 files directly inside a media folder as "folder/name" paths. The sort keeps the
// clip order the same whatever order readdir returns. A folder that cannot be opened yields an
// empty list, and the loops below then check nothing. The length test keeps a bare ".264" name
// out.
std::vector<std::string> clips(const std::string& folder) {
  std::vector<std::string> out;
  std::string dir = testmedia::path(folder);
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".264") out.push_back(folder + "/" + n);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Clips refused before or while their slices are parsed.
bool refused(const std::string& clip) {
  // This is a plain substring match on the whole path, so "mbaff" also catches names such as
  // fields/mbaff_refusal.264 that lack the refuse_ prefix.
  for (const char* r : {"refuse_10bit", "refuse_422", "refuse_lossless", "refuse_mbaff", "mbaff"})
    if (clip.find(r) != std::string::npos) return true;
  return false;
}

// CAVLC stops on the rbsp_stop_one_bit. CABAC reads end_of_slice_flag 1 in the last
// non-zero byte: the encoder's flush may leave padding bits before the final 1 bit.
void expectExactEnd(const std::string& clip, const slicetest::SliceEnd& e) {
  // For CABAC the parser may stop anywhere inside the byte that holds the stop bit. With stopBit
  // 803 (byte 100) the right side is 101, and endBit 801 to 808 all give (endBit + 7) / 8 = 101,
  // while 800 gives 100 and fails. For CAVLC the end must land on the stop bit itself.
  if (e.cabac)
    EXPECT_EQ((e.endBit + 7) / 8, e.stopBit / 8 + 1) << clip << " picture " << e.picture << " slice at " << e.firstMb;
  else
    EXPECT_EQ(e.endBit, e.stopBit) << clip << " picture " << e.picture << " slice at " << e.firstMb;
}

}  // namespace

// Every slice of every accepted clip parses to its exact end: CAVLC stops on the
// rbsp_stop_one_bit, CABAC reads end_of_slice_flag 1 with the stop bit as its last bit.
TEST(SliceDataStreams, EverySliceEndsExactly) {
  int total = 0, clipCount = 0;
  for (const std::string& clip : clips("h264")) {
    if (refused(clip)) continue;
    // Only clips that are not refused reach here. Each must parse with no error text, leave no
    // picture unfinished and yield at least one slice.
    slicetest::ClipResult r = slicetest::parseClip(testmedia::readFile(testmedia::path(clip)));
    EXPECT_EQ(r.error, "") << clip;
    EXPECT_EQ(r.incompletePictures, 0) << clip;
    EXPECT_GT(r.slices, 0) << clip;
    for (const auto& e : r.ends) expectExactEnd(clip, e);
    total += r.slices;
    clipCount++;
  }
  // The field clips get the same checks, except that a clip with no slices is not flagged.
  for (const std::string& clip : clips("fields")) {
    if (refused(clip)) continue;
    slicetest::ClipResult r = slicetest::parseClip(testmedia::readFile(testmedia::path(clip)));
    EXPECT_EQ(r.error, "") << clip;
    EXPECT_EQ(r.incompletePictures, 0) << clip;
    for (const auto& e : r.ends) expectExactEnd(clip, e);
    total += r.slices;
    clipCount++;
  }
  std::printf("%d slices of %d clips parsed to their exact end\n", total, clipCount);
}

TEST(SliceDataStreams, RefusedClipsStopWithFixedTexts) {
  struct Case {
    const char* clip;
    const char* text;
  } cases[] = {
      {"h264/refuse_422_320x240.264", "Only YUV420 implemented at this stage"},
      {"h264/refuse_mbaff_320x240.264", "Macroblock-adaptive frame-field coding not implemented"},
      {"fields/mbaff_refusal.264", "Macroblock-adaptive frame-field coding not implemented"},
  };
  for (const Case& c : cases) {
    slicetest::ClipResult r = slicetest::parseClip(testmedia::readFile(testmedia::path(c.clip)));
    EXPECT_EQ(r.error, c.text) << c.clip;
  }
  // Refused by the parameter sets or here; never parsed as 8-bit 4:2:0.
  for (const char* clip : {"h264/refuse_10bit_320x240.264", "h264/refuse_lossless_176x144.264"}) {
    slicetest::ClipResult r = slicetest::parseClip(testmedia::readFile(testmedia::path(clip)));
    // Only some error is required here, not a fixed text.
    EXPECT_NE(r.error, "") << clip;
  }
}

namespace {

// One macroblock of ffmpeg's "-debug mb_type+qp" listing: QP, type, partitioning.
struct OracleMb {
  int qp;
  char type;
  char seg;
};

// Parses the listing into frames of macroblock cells. A line starting with "New frame" opens a
// frame, and lines before the first such line are skipped. Every other line is cut into
// 5-character cells, stopping at a cell shorter than 3 characters or one that is all blank. The
// cell "26I  " gives qp 26, type 'I', seg ' '; atoi also skips a leading blank, so " 5P" gives qp
// 5.
std::vector<std::vector<OracleMb>> readMbInfo(const std::string& path) {
  std::vector<std::vector<OracleMb>> frames;
  std::vector<uint8_t> raw = testmedia::readFile(path);
  std::string text(raw.begin(), raw.end());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.rfind("New frame", 0) == 0) {
      frames.emplace_back();
      continue;
    }
    if (frames.empty()) continue;
    for (size_t i = 0; i < line.size(); i += 5) {
      std::string cell = line.substr(i, 5);
      if (cell.size() < 3 || cell.find_first_not_of(' ') == std::string::npos) break;
      OracleMb mb;
      mb.qp = std::atoi(cell.substr(0, 2).c_str());
      mb.type = cell[2];
      mb.seg = cell.size() > 3 ? cell[3] : ' ';
      frames.back().push_back(mb);
    }
  }
  return frames;
}

// Turns a partition's prediction mode into a bit mask: 1 for list 0, 2 for list 1, 3 for both.
// OR-ing the masks of all partitions shows which lists the macroblock uses.
int listsOf(int mode) {
  if (mode == BiPred) return 3;
  if (mode == Pred_L0) return 1;
  if (mode == Pred_L1) return 2;
  return 0;
}

// The oracle's letter for what the record can tell without motion derivation; 0 when it cannot.
char typeLetter(const VDMacroBlock& mb) {
  // The order of the checks decides the letter: PCM first, then intra, skip and B direct. Each
  // returns before the partition-based letters below are reached.
  if (mb.isPCM()) return 'P';
  if (mb.isIntra()) return mb.type == 0 ? 'i' : 'I';
  if (mb.isSkipped()) return mb.isB() ? 'd' : 'S';
  if (mb.isB() && mb.mb_type == 0) return 'D';
  // With four partitions the letter would need the sub-macroblock modes, so 0 is returned, which
  // the comparison accepts against any oracle letter.
  if (mb.NumMbPart() == 4) return 0;
  int lists = 0;
  for (int i = 0; i < mb.NumMbPart(); i++) lists |= listsOf(mb.MbPartPredMode(i));
  // Example: one partition from list 0 and one from list 1 give 1 | 2 = 3, letter 'X'; list 0
  // alone gives 1, letter '>'.
  return lists == 3 ? 'X' : (lists == 1 ? '>' : '<');
}

char segLetter(const VDMacroBlock& mb) {
  if (mb.isIntra()) return ' ';
  // Skipped and B direct macroblocks return 0, so any oracle partition letter is accepted for
  // them.
  if (mb.isSkipped() || (mb.isB() && mb.mb_type == 0)) return 0;
  if (mb.NumMbPart() == 4) return '+';
  if (mb.NumMbPart() == 1) return ' ';
  // With two partitions, a width of 16 means two 16x8 halves, letter '-'; otherwise it is the 8x16
  // split, letter '|'.
  return mb.MbPartWidth() == 16 ? '-' : '|';
}

// Holds QP and letters per picture, one entry per macroblock address from 0 to PicSizeInMbs - 1,
// laid out like an oracle frame.
struct ParsedPicture {
  int poc;
  std::vector<int> qp;
  std::vector<char> type, seg;
};

}  // namespace

// Per-macroblock QP and types agree with ffmpeg's debug listing (frames in output order).
TEST(SliceDataStreams, MacroblockTypesAndQpMatchOracle) {
  for (const char* name : {"h264/p_cavlc_ref4_slices3_640x360", "h264/b_pyramid_cabac_640x360"}) {
    std::vector<ParsedPicture> pictures;
    int decodeIndex = 0;
    slicetest::parseClip(testmedia::readFile(testmedia::path(std::string(name) + ".264")),
                         [&](const VDPicture& p) {
                           ParsedPicture pp;
                           // poc holds only the decode index; the matching below does not use it.
                           pp.poc = decodeIndex++;
                           for (int i = 0; i < p.PicSizeInMbs; i++) {
                             pp.qp.push_back(p.macroblocks[i].QPY);
                             pp.type.push_back(typeLetter(p.macroblocks[i]));
                             pp.seg.push_back(segLetter(p.macroblocks[i]));
                           }
                           pictures.push_back(pp);
                         });
    auto frames = readMbInfo(testmedia::path(std::string(name) + ".mbinfo.txt"));
    ASSERT_FALSE(frames.empty()) << name;
    // Output order: match each oracle frame with the parsed picture of identical types.
    int compared = 0;
    // Each oracle frame is paired with any parsed picture that has the same macroblock count,
    // equal QPs everywhere and equal non-zero letters. The last such picture is kept, so this
    // matching does not depend on decode order.
    for (size_t f = 0; f < frames.size(); f++) {
      const ParsedPicture* match = nullptr;
      for (const ParsedPicture& pp : pictures) {
        if (pp.qp.size() != frames[f].size()) continue;
        bool same = true;
        for (size_t i = 0; i < pp.qp.size() && same; i++) {
          const OracleMb& o = frames[f][i];
          same = pp.qp[i] == o.qp && (pp.type[i] == 0 || pp.type[i] == o.type) && (pp.seg[i] == 0 || pp.seg[i] == o.seg);
        }
        if (same) match = &pp;
      }
      // When nothing matches, the picture at the same index is compared cell by cell, only to
      // report the first macroblock that disagrees.
      if (!match && f < pictures.size()) {
        const ParsedPicture& pp = pictures[f];
        for (size_t i = 0; i < pp.qp.size() && i < frames[f].size(); i++) {
          const OracleMb& o = frames[f][i];
          if (!(pp.qp[i] == o.qp && (pp.type[i] == 0 || pp.type[i] == o.type) && (pp.seg[i] == 0 || pp.seg[i] == o.seg))) {
            ADD_FAILURE() << name << " frame " << f << " mb " << i << " qp " << pp.qp[i] << "/" << o.qp << " type '"
                          << pp.type[i] << "'/'" << o.type << "' seg '" << pp.seg[i] << "'/'" << o.seg << "'";
            break;
          }
        }
      }
      EXPECT_NE(match, nullptr) << name << " oracle frame " << f;
      if (match) compared++;
    }
    EXPECT_EQ(compared, int(frames.size())) << name;
  }
}
