// The bit reader and writer against real H.264 streams: every header field
// that ffmpeg's trace_headers printed for the clips in tests/media is read
// back at its bit position, and re-emitted bit for bit.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/core/VDWriter.h"

namespace {

// pos is the bit offset within the RBSP, where the NAL header byte counts as bits 0 to 7.
struct Field {
  int pos;
  std::string name;  // without its [index]
  long long value;
};

struct TracedNal {
  std::vector<Field> fields;
};

// NAL units of an Annex B stream with emulation prevention removed.
std::vector<std::vector<unsigned char>> splitNals(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  std::vector<std::vector<unsigned char>> nals;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    while (end > starts[k] && s[end - 1] == 0) --end;  // next start code's zero byte
    std::vector<unsigned char> rbsp;
    int zeros = 0;
    for (size_t i = starts[k]; i < end; ++i) {
      if (zeros >= 2 && s[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = s[i] == 0 ? zeros + 1 : 0;
      rbsp.push_back(s[i]);
    }
    nals.push_back(rbsp);
  }
  return nals;
}

// Reads "pos name = value" lines and drops any [index] from the name. A new NAL begins at
// forbidden_zero_bit at position 0, and lines before the first one are ignored.
std::vector<TracedNal> readTrace(const std::string& file) {
  std::ifstream in(file);
  std::vector<TracedNal> nals;
  std::string line;
  while (std::getline(in, line)) {
    int pos;
    char name[200];
    long long value;
    if (std::sscanf(line.c_str(), "%d %199s = %lld", &pos, name, &value) != 3) continue;
    std::string n(name);
    if (n.find('[') != std::string::npos) n = n.substr(0, n.find('['));
    if (pos == 0 && n == "forbidden_zero_bit") nals.emplace_back();
    if (!nals.empty()) nals.back().fields.push_back({pos, n, value});
  }
  return nals;
}

// Fields named here are read as se(v), those in the next set as ue(v), and all others as
// fixed-width u(n).
const std::set<std::string> kSigned = {
    "offset_for_non_ref_pic", "offset_for_top_to_bottom_field", "offset_for_ref_frame",
    "pic_init_qp_minus26", "pic_init_qs_minus26", "chroma_qp_index_offset",
    "second_chroma_qp_index_offset", "delta_scale", "slice_qp_delta", "slice_qs_delta",
    "slice_alpha_c0_offset_div2", "slice_beta_offset_div2", "delta_pic_order_cnt_bottom",
    "delta_pic_order_cnt", "luma_weight_l0", "luma_offset_l0", "chroma_weight_l0",
    "chroma_offset_l0", "luma_weight_l1", "luma_offset_l1", "chroma_weight_l1",
    "chroma_offset_l1"};

const std::set<std::string> kUnsignedExpGolomb = {
    "seq_parameter_set_id", "pic_parameter_set_id", "log2_max_frame_num_minus4",
    "pic_order_cnt_type", "log2_max_pic_order_cnt_lsb_minus4",
    "num_ref_frames_in_pic_order_cnt_cycle", "max_num_ref_frames", "pic_width_in_mbs_minus1",
    "pic_height_in_map_units_minus1", "frame_crop_left_offset", "frame_crop_right_offset",
    "frame_crop_top_offset", "frame_crop_bottom_offset", "chroma_format_idc",
    "bit_depth_luma_minus8", "bit_depth_chroma_minus8", "num_slice_groups_minus1",
    "num_ref_idx_l0_default_active_minus1", "num_ref_idx_l1_default_active_minus1",
    "first_mb_in_slice", "slice_type", "idr_pic_id", "num_ref_idx_l0_active_minus1",
    "num_ref_idx_l1_active_minus1", "modification_of_pic_nums_idc", "abs_diff_pic_num_minus1",
    "long_term_pic_num", "memory_management_control_operation", "difference_of_pic_nums_minus1",
    "long_term_frame_idx", "max_long_term_frame_idx_plus1", "cabac_init_idc",
    "disable_deblocking_filter_idc", "redundant_pic_cnt", "luma_log2_weight_denom",
    "chroma_log2_weight_denom", "max_bytes_per_pic_denom", "max_bits_per_mb_denom",
    "log2_max_mv_length_horizontal", "log2_max_mv_length_vertical", "max_num_reorder_frames",
    "max_dec_frame_buffering", "chroma_sample_loc_type_top_field",
    "chroma_sample_loc_type_bottom_field", "cpb_cnt_minus1", "bit_rate_value_minus1",
    "cpb_size_value_minus1"};

// k is written as bits - 1 zeros followed by k in bits bits. For example, codeNum 3 gives k = 4
// and "00100". The 64-bit k keeps 0xFFFFFFFF + 1 from overflowing.
void writeUe(VDWriter& w, uint32_t codeNum) {
  uint64_t k = uint64_t(codeNum) + 1;
  int bits = 64 - __builtin_clzll(k);
  w.writeBits(bits - 1, 0);
  w.writeBits(bits, static_cast<unsigned>(k));
}

void writeSe(VDWriter& w, int32_t v) {
  // A positive v maps to 2v - 1 and any other to -2v, so 3 gives 5 and -2 gives 4. The 64-bit
  // products keep INT32_MIN in range.
  writeUe(w, v > 0 ? static_cast<uint32_t>(2 * int64_t(v) - 1) : static_cast<uint32_t>(-2 * int64_t(v)));
}

struct Totals {
  int nals = 0;
  int fields = 0;
};

// Reads and re-writes every traced field of parameter sets and slice headers.
void checkClip(const std::string& stream, const std::string& trace, Totals& totals) {
  SCOPED_TRACE(stream);
  std::vector<std::vector<unsigned char>> nals = splitNals(testmedia::readFile(stream));
  std::vector<TracedNal> traced = readTrace(trace);
  ASSERT_EQ(nals.size(), traced.size());
  for (size_t k = 0; k < nals.size(); ++k) {
    const std::vector<unsigned char>& rbsp = nals[k];
    int type = rbsp[0] & 0x1F;
    // Only non-IDR slices (1), IDR slices (5), SPS (7) and PPS (8) are checked.
    if (type != 1 && type != 5 && type != 7 && type != 8) continue;
    SCOPED_TRACE("NAL " + std::to_string(k) + " type " + std::to_string(type));
    std::vector<Field> fields;
    for (const Field& f : traced[k].fields)
      if (f.name != "rbsp_alignment_zero_bit") fields.push_back(f);
    VDParser p(rbsp.data(), static_cast<unsigned>(rbsp.size()), nullptr);
    std::vector<unsigned char> out(rbsp.size() + 16, 0);
    VDWriter w(out.data());
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      SCOPED_TRACE(f.name + " at " + std::to_string(f.pos));
      // The reader and the writer must both stand at the traced bit before each field, so any
      // drift stops at the first wrong field.
      ASSERT_EQ(p.bitPos, f.pos);
      ASSERT_EQ(w.bitPos, f.pos);
      if (type == 7 || type == 8) {
        // Only the stop bit itself ends a parameter set's data.
        EXPECT_EQ(p.more_rbsp_data(), f.name != "rbsp_stop_one_bit");
      }
      if (kSigned.count(f.name)) {
        EXPECT_EQ(p.se(), f.value);
        writeSe(w, static_cast<int32_t>(f.value));
      } else if (kUnsignedExpGolomb.count(f.name)) {
        EXPECT_EQ(p.ue(), static_cast<uint32_t>(f.value));
        writeUe(w, static_cast<uint32_t>(f.value));
      } else {
        // A width is the gap to the next field, so the last field can only be a one-bit flag or
        // bit. Widths are held to between 1 and 32.
        bool oneBit = f.name.ends_with("_flag") || f.name.ends_with("_bit");
        ASSERT_TRUE(i + 1 < fields.size() || oneBit) << "no length for the last field";
        int n = i + 1 < fields.size() ? fields[i + 1].pos - f.pos : 1;
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 32);
        EXPECT_EQ(p.u(n), static_cast<uint32_t>(f.value));
        w.writeBits(n, static_cast<unsigned>(f.value));
      }
      if (i + 1 < fields.size()) {
        // Confirms that the read consumed exactly the traced width, which catches Exp-Golomb
        // length mismatches.
        ASSERT_EQ(p.bitPos, fields[i + 1].pos);
      }
      ++totals.fields;
    }
    ++totals.nals;
    if (type == 7 || type == 8) {
      // The whole parameter set: fields, stop bit, zero alignment.
      w.alignToByte(false);
      ASSERT_EQ(w.getSize(), rbsp.size());
      EXPECT_EQ(std::memcmp(out.data(), rbsp.data(), rbsp.size()), 0);
    } else {
      // Slice headers: every bit up to the slice data.
      int bits = w.bitPos;
      VDParser a(rbsp.data(), static_cast<unsigned>(rbsp.size()), nullptr);
      VDParser b(out.data(), w.getSize(), nullptr);
      for (int left = bits; left > 0; left -= 16) {
        int n = left < 16 ? left : 16;
        ASSERT_EQ(a.u(n), b.u(n));
      }
    }
  }
}

}  // namespace

// Every .264 clip that has a matching .trace.txt beside it is checked, and at least three clips
// must be found.
TEST(VDParserStream, HeaderFieldsOfEveryClipEqualTheTrace) {
  Totals totals;
  int clips = 0;
  {
    std::filesystem::path folder(testmedia::path(""));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.path().extension() != ".264") continue;
      std::filesystem::path trace = entry.path();
      trace.replace_extension(".trace.txt");
      if (!std::filesystem::exists(trace)) continue;
      checkClip(entry.path().string(), trace.string(), totals);
      ++clips;
    }
  }
  EXPECT_GE(clips, 3);
  RecordProperty("clips", clips);
  RecordProperty("nals", totals.nals);
  RecordProperty("fields", totals.fields);
  std::printf("checked %d clips, %d NAL units, %d header fields\n", clips, totals.nals,
              totals.fields);
}
