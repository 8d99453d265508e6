// Tests: the atom walk's positions and sizes against the ffprobe trace and AtomicParsley's tree.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/containers/MemoryByteStream.h"
#include "support/TestMedia.h"
#include "videotools/containers/VDFilterQT.h"

namespace {

// One row of the comparison: nesting level, four-character type, file offset of the atom's header
// and its total size. Equality over all four fields lets gtest compare whole vectors and report
// the first differing row.
struct AtomLine {
  int level;
  std::string type;
  uint64_t position;
  uint64_t size;
  bool operator==(const AtomLine& o) const {
    return level == o.level && type == o.type && position == o.position && size == o.size;
  }
};

// Lets gtest print a mismatching row readably, for example "1 trak @40 +500".
std::ostream& operator<<(std::ostream& out, const AtomLine& a) {
  return out << a.level << " " << a.type << " @" << a.position << " +" << a.size;
}

// Only children of these containers are compared, on both sides; atoms nested more deeply are left
// out of the walk and of the tree oracle alike, so both list the same set.
const std::set<std::string> kWalked{"moov", "trak", "mdia", "minf", "stbl"};

// Atoms at the top level or inside the containers the reader enters.
std::vector<AtomLine> walked(const std::string& file) {
  // The stream must outlive the reader, which is handed its address.
  MemoryByteStream stream(testmedia::readFile(file));
  VDFilterQT reader(&stream);
  std::vector<AtomLine> out;
  while (VDPacketQT* p = reader.getNextPacket()) {
    VDPacketQT* parent = reader.getParent(0);
    // An atom is kept when the reader reports no parent for it (a top-level atom) or a parent
    // whose type is one of the walked containers.
    if (parent == nullptr || kWalked.count(parent->type)) out.push_back({reader.getLevel(), p->type, p->position, p->size});
  }
  return out;
}

// The trace oracle: "level type position size" per line.
std::vector<AtomLine> traceOracle(const std::string& file) {
  std::istringstream in(testmedia::readText(file));
  std::vector<AtomLine> out;
  AtomLine a;
  while (in >> a.level >> a.type >> a.position >> a.size) out.push_back(a);
  return out;
}

// AtomicParsley's tree, limited to atoms whose ancestors are walked containers.
std::vector<AtomLine> treeOracle(const std::string& file) {
  std::istringstream in(testmedia::readText(file));
  // Group 2 is the run of indentation spaces that gives the depth; groups 3 to 5 are the type,
  // offset and size.
  std::regex line(R"(^(\S*?)( *)Atom (\S+) @ (\d+) of size: (\d+))");
  std::vector<AtomLine> out;
  std::vector<std::string> chain;
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    int spaces = static_cast<int>(m[2].length());
    // Indentation to depth: 0 spaces gives level 0, otherwise (spaces - 1) / 4, so 5 spaces give 1
    // and 9 give 2.
    int level = spaces == 0 ? 0 : (spaces - 1) / 4;
    // The chain holds one type per ancestor level; cutting it to this atom's level drops the
    // entries of earlier, deeper lines, leaving exactly this atom's ancestors.
    chain.resize(level);
    bool inside = true;
    // Kept only if every ancestor is a walked container; a top-level atom has an empty chain and
    // is always kept.
    for (auto& c : chain) inside = inside && kWalked.count(c);
    if (inside) out.push_back({level, m[3], std::stoull(m[4]), std::stoull(m[5])});
    // Pushed even when the atom itself was left out, so its descendants see it in their chain and
    // are left out too.
    chain.push_back(m[3]);
  }
  return out;
}

}  // namespace

TEST(QTAtomWalk, PositionsAndSizesEqualFfprobeTrace) {
  for (const char* name : {"qt-sowt.mov", "qt-twos.mov", "qt-ima-ms.mov", "qt-pasp-90k.mov", "qt-wide.mov",
                           "qt-aac.mp4", "qt-1000.mp4"}) {
    std::string base = testmedia::path(std::string("qt/") + name);
    std::string stem = base.substr(0, base.rfind('.'));
    std::vector<AtomLine> expected = traceOracle(stem + ".atoms.txt");
    // An empty or short oracle would make the equality pass trivially; requiring more than 20 rows
    // rules that out.
    ASSERT_GT(expected.size(), 20u) << name;
    EXPECT_EQ(walked(base), expected) << name;
  }
}

TEST(QTAtomWalk, Mp4TreesEqualAtomicParsley) {
  for (const char* name : {"qt-aac", "qt-1000"}) {
    std::string stem = testmedia::path(std::string("qt/") + name);
    std::vector<AtomLine> expected = treeOracle(stem + ".ap.txt");
    ASSERT_GT(expected.size(), 20u) << name;
    EXPECT_EQ(walked(stem + ".mp4"), expected) << name;
  }
}

// The two files hold the same movie, but the wide one's media atom has a 16-byte header instead of
// 8. Header values must therefore match exactly, while every chunk offset in the wide file lies 8
// bytes further on.
TEST(QTAtomWalk, WideFileReadsVersionOneHeadersAndWideOffsets) {
  MemoryByteStream narrowStream(testmedia::readFile(testmedia::path("qt/qt-sowt.mov")));
  MemoryByteStream wideStream(testmedia::readFile(testmedia::path("qt/qt-wide.mov")));
  VDFilterQT narrow(&narrowStream), wide(&wideStream);
  auto collect = [](VDFilterQT& reader) {
    std::vector<std::string> values;
    while (VDPacketQT* p = reader.getNextPacket()) {
      std::string type = p->type;
      // For mdat only the header length is recorded; the checks below expect it to be the first
      // value collected from each file.
      if (type == "mdat") values.push_back("mdat " + std::to_string(p->headerSize));
      if (type == "mvhd" || type == "mdhd")
        values.push_back(type + " " + p->atom->getItem("TimeScale")->getString() + " " +
                         p->atom->getItem("Duration")->getString());
      if (type == "tkhd")
        values.push_back(type + " " + p->atom->getItem("TrackId")->getString() + " " +
                         std::to_string(static_cast<unsigned long long>(*p->atom->getItem("Duration"))) + " " +
                         p->atom->getItem("Width")->getString());
      if (type == "stco" || type == "co64")
        for (int i = 0; i < p->atom->getTableItemCount(); i++)
          values.push_back(std::to_string(static_cast<unsigned long long>(*p->atom->getTableItem(i, "Offset"))));
    }
    return values;
  };
  std::vector<std::string> a = collect(narrow), b = collect(wide);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 8u);
  EXPECT_EQ(a[0], "mdat 8");
  EXPECT_EQ(b[0], "mdat 16");
  // Chunk offsets are the only values that begin with a digit; every other entry starts with its
  // atom type and must match as text.
  for (size_t i = 1; i < a.size(); i++) {
    if (isdigit(static_cast<unsigned char>(a[i][0])))
      EXPECT_EQ(std::stoull(a[i]) + 8, std::stoull(b[i]));
    else
      EXPECT_EQ(a[i], b[i]);
  }
}
