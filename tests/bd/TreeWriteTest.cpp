// Writing whole BDMV trees: round trips, default navigation, backups, failures and the model's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "BDTestSupport.h"
#include "BlurayOracle.h"
#include "support/ThrownText.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/IndexExtension.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

namespace fs = std::filesystem;

namespace {

using Snapshot = std::map<std::string, std::string>;

// Every entry under root with its contents; links and folders by their kind.
Snapshot snapshot(const std::string& root) {
  // Keys are paths relative to root, so snapshots of the same tree taken at different places or
  // times compare equal. The std::map keeps them sorted, so the traversal order of the file system
  // does not matter.
  Snapshot out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // The link test comes before is_directory, which would follow the link.
    // disable_recursion_pending stops the iterator from entering a linked folder, so only the
    // link's target name is recorded and nothing outside root is read.
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[rel] = "folder";
    } else {
      // Regular files are stored as their raw bytes, so snapshot equality also compares every
      // file's contents.
      const auto bytes = bdtest::readBytes(it->path().string());
      out[rel] = std::string(bytes.begin(), bytes.end());
    }
  }
  return out;
}

// The reference navigation and the two reference play lists and clips, with a
// clip in STREAM and files the reader must pass over.
std::string referenceTree(const std::string& tag) {
  // The copies below add the two reference play lists and clip infos to a tree that already holds
  // the reference navigation.
  const std::string root = bdtest::makeTree(tag, "menu");
  for (const char* name : {"00001.mpls", "00002.mpls"}) {
    fs::copy_file(bdtest::referenceFile("movie", name), root + "/BDMV/PLAYLIST/" + name);
  }
  for (const char* name : {"00001.clpi", "00002.clpi"}) {
    fs::copy_file(bdtest::referenceFile("movie", name), root + "/BDMV/CLIPINF/" + name);
  }
  // The upper-case 00003.CLPI and notes.txt are files the reader passes over; the round-trip test
  // checks that 00003.CLPI is gone after a write.
  bdtest::writeBytes(root + "/BDMV/CLIPINF/00003.CLPI", {1, 2, 3});
  bdtest::writeBytes(root + "/BDMV/PLAYLIST/notes.txt", {4});
  // The four stream bytes are compared after writes to show that the old tree's clip is carried
  // over unchanged.
  bdtest::writeBytes(root + "/BDMV/STREAM/00001.m2ts", {0x47, 1, 2, 3});
  return root;
}

// Returns the text of every command of every movie object, in order, so the navigation of two
// handlers can be compared as one flat list.
std::vector<std::string> commandTexts(BDMV& handler) {
  std::vector<std::string> out;
  for (BDMovie& movie : handler.movieObjects.movies) {
    for (BDCommand& command : movie.commands) out.emplace_back(command.getText());
  }
  return out;
}

void queueClip(BDMV& handler, const std::string& path, bool move) {
  BDMVClip clip;
  // snprintf cuts a path longer than the fixed buffer and always ends it with a terminator.
  std::snprintf(clip.path, sizeof(clip.path), "%s", path.c_str());
  clip.move = move;
  handler.addedClips.push_back(clip);
  // The flag and the queue are always set together here; later tests check that the queue is
  // emptied only by a successful write.
  handler.clipsAdded = true;
}

// Fails the backup's copy of the play lists, or the rename that puts the new
// tree in place after the old one was set aside.
class FailingManager : public VDFileManagerStd {
 public:
  // where selects the injected failure: 0 injects none, 1 fails a copy into BACKUP/PLAYLIST, and 2
  // fails the final move of CERTIFICATE. The field is public so a test can set it to 0 and retry.
  FailingManager(const std::string& root, int where) : VDFileManagerStd(root.c_str()), root(root), where(where) {}
  void copy(const VDFileDescPtr& source, const VDFileDescPtr& destination) override {
    // Any destination whose path contains BACKUP/PLAYLIST matches, so the first such copy throws
    // before anything is copied.
    if (where == 1 && std::string(destination->getPath()).find("BACKUP/PLAYLIST") != std::string::npos) {
      throw VDException("injected copy failure");
    }
    VDFileManagerStd::copy(source, destination);
  }
  void copyFile(const char* source, const VDFileDescPtr& destination, bool move) override {
    // All three conditions must hold: a move (not a copy), a destination of exactly
    // root/CERTIFICATE, and a source inside the .BDMV-writing staging folder.
    if (where == 2 && move && destination->getPath() == root + "/CERTIFICATE" &&
        std::string(source).find(".BDMV-writing") != std::string::npos) {
      throw VDException("injected rename failure");
    }
    VDFileManagerStd::copyFile(source, destination, move);
  }
  std::string root;
  int where;
};

}  // namespace

TEST(BDMVTree, ReadThenWriteGivesTheSameFilesTwice) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = referenceTree("bd-roundtrip");
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  // readInfo must run first so the model holds the two play lists and clip infos that writeInfo
  // then writes back.
  handler.readInfo();
  ASSERT_EQ(handler.clipInfos.size(), 2u);
  ASSERT_EQ(handler.playLists.size(), 2u);
  handler.writeInfo();

  for (const char* name : {"index.bdmv", "MovieObject.bdmv"}) {
    EXPECT_EQ(bdtest::readBytes(root + "/BDMV/" + name), bdtest::readBytes(bdtest::referenceFile("menu", name)))
        << name;
    // Each navigation file also gets a byte-identical copy under BACKUP.
    EXPECT_EQ(bdtest::readBytes(root + "/BDMV/BACKUP/" + name), bdtest::readBytes(root + "/BDMV/" + name));
  }
  for (const char* name : {"PLAYLIST/00001.mpls", "PLAYLIST/00002.mpls", "CLIPINF/00001.clpi", "CLIPINF/00002.clpi"}) {
    const std::string file = fs::path(name).filename().string();
    EXPECT_EQ(bdtest::readBytes(root + "/BDMV/" + name), bdtest::readBytes(bdtest::referenceFile("movie", file)))
        << name;
    EXPECT_EQ(bdtest::readBytes(root + "/BDMV/BACKUP/" + name), bdtest::readBytes(root + "/BDMV/" + name));
  }
  const Snapshot first = snapshot(root);
  // The clip of the old tree is carried over; files the model does not hold are not.
  EXPECT_EQ(first.at("BDMV/STREAM/00001.m2ts"), std::string("\x47\x01\x02\x03", 4));
  EXPECT_EQ(first.count("BDMV/CLIPINF/00003.CLPI"), 0u);
  // The snapshot is sorted by key, so the folders come out in path order, matching the list below.
  std::vector<std::string> entries;
  for (const auto& [path, contents] : first) {
    if (contents == "folder") entries.push_back(path);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"BDMV", "BDMV/AUXDATA", "BDMV/BACKUP", "BDMV/BACKUP/CLIPINF",
                                               "BDMV/BACKUP/PLAYLIST", "BDMV/BDJO", "BDMV/CLIPINF", "BDMV/JAR",
                                               "BDMV/META", "BDMV/PLAYLIST", "BDMV/STREAM", "CERTIFICATE",
                                               "CERTIFICATE/BACKUP"}));
  // Writing again from an unchanged model must give a byte-identical tree, with nothing added or
  // lost.
  handler.writeInfo();
  EXPECT_EQ(snapshot(root), first);
  bdtest::removeTree(root);
}

TEST(BDMVTree, ScratchTreeWithNavigationOpensInLibbluray) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = testmedia::tempDir("bd-scratch");
  const std::string clips = testmedia::tempDir("bd-scratch-clips");
  bdtest::writeBytes(clips + "/a.m2ts", {0x47, 0xA});
  bdtest::writeBytes(clips + "/b.m2ts", {0x47, 0xB});
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  // For n = 1 and 2, name becomes 00001 and 00002, the reference file names.
  for (int n : {1, 2}) {
    const std::string name = "0000" + std::to_string(n);
    handler.playLists.emplace_back(n);
    handler.readPlayListData(bdtest::readBytes(bdtest::referenceFile("movie", name + ".mpls")), handler.playLists.back());
    handler.clipInfos.emplace_back(n);
    handler.readClipInfoData(bdtest::readBytes(bdtest::referenceFile("movie", name + ".clpi")), handler.clipInfos.back());
  }
  queueClip(handler, clips + "/a.m2ts", false);
  queueClip(handler, clips + "/b.m2ts", true);
  // With this discFrameRate, the index extension below is expected to carry is60, is50 and is24 as
  // 0, 1 and 0.
  handler.discFrameRate = 1;
  handler.writeInfo();

  BlurayIndexAnswer answer;
  // blurayReadIndex returns 1 when libbluray opens the written tree.
  ASSERT_EQ(blurayReadIndex(root.c_str(), &answer), 1);
  EXPECT_EQ(answer.titles, 2u);
  EXPECT_EQ(answer.firstPlay, 2u);
  EXPECT_EQ(answer.topMenu, 0u);
  // The two titles point at movie objects 5 and 6, the last two of the seven checked below.
  EXPECT_EQ(answer.titleObject[0], 5u);
  EXPECT_EQ(answer.titleObject[1], 6u);
  char text[4096];
  ASSERT_EQ(blurayDescribePlayList(root.c_str(), 1, text, sizeof(text)), 1);
  // rfind with position 0 returns 0 only when the text starts with the given line, so this works
  // as a starts-with test.
  EXPECT_EQ(std::string(text).rfind("duration=900000 clips=1\n", 0), 0u) << text;
  ASSERT_EQ(blurayDescribePlayList(root.c_str(), 2, text, sizeof(text)), 1);
  EXPECT_EQ(std::string(text).rfind("duration=900000 clips=2\n", 0), 0u) << text;

  // The navigation is the reference menu's, command for command.
  const std::string menu = bdtest::makeTree("bd-scratch-menu", "menu");
  VDFileManagerStd menuManager(menu.c_str());
  BDMV reference(&menuManager, nullptr);
  reference.readInfo();
  EXPECT_EQ(commandTexts(handler), commandTexts(reference));
  ASSERT_EQ(handler.movieObjects.movies.size(), 7u);
  EXPECT_EQ(handler.movieObjects.movies[1].commands.size(), 9u);
  ASSERT_EQ(handler.index.extensions.size(), 1u);
  auto* idex = dynamic_cast<IndexExtension*>(handler.index.extensions[0].getPayload());
  ASSERT_NE(idex, nullptr);
  EXPECT_EQ(std::vector<int>({idex->is60, idex->is50, idex->is24}), std::vector<int>({0, 1, 0}));
  EXPECT_EQ(idex->playListPairs.size(), 2u);

  const Snapshot first = snapshot(root);
  EXPECT_EQ(first.at("BDMV/STREAM/00001.m2ts"), std::string("\x47\x0A", 2));
  EXPECT_EQ(first.at("BDMV/STREAM/00002.m2ts"), std::string("\x47\x0B", 2));
  // a.m2ts was queued as a copy and stays in place; b.m2ts was queued as a move and is gone.
  EXPECT_TRUE(fs::exists(clips + "/a.m2ts"));
  EXPECT_FALSE(fs::exists(clips + "/b.m2ts"));
  for (const char* name : {"index.bdmv", "MovieObject.bdmv", "PLAYLIST/00002.mpls", "CLIPINF/00002.clpi"}) {
    // The backup copies of the navigation and the second play list and clip info match the main
    // files byte for byte.
    EXPECT_EQ(first.at(std::string("BDMV/BACKUP/") + name), first.at(std::string("BDMV/") + name)) << name;
  }
  // A successful write empties the queue, so the second write below adds no clips again.
  EXPECT_TRUE(handler.addedClips.empty());

  // A second write neither adds navigation nor loses the clips.
  handler.writeInfo();
  EXPECT_EQ(handler.movieObjects.movies.size(), 7u);
  EXPECT_EQ(handler.index.titles, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(handler.index.extensions.size(), 1u);
  EXPECT_EQ(snapshot(root), first);
  bdtest::removeTree(root);
  bdtest::removeTree(clips);
  bdtest::removeTree(menu);
}

TEST(BDMVTree, FailureHalfWayLeavesOldTreeAndQueue) {
  bdtest::QuietGlobalLog quiet;
  // Each pass injects one failure: 1 fails during the backup, and 2 fails when the staged tree is
  // put in place.
  for (int where : {1, 2}) {
    SCOPED_TRACE(where);
    const std::string root = referenceTree("bd-fail");
    const std::string clips = testmedia::tempDir("bd-fail-clips");
    bdtest::writeBytes(clips + "/c.m2ts", {0x47, 0xC});
    FailingManager manager(root, where);
    BDMV handler(&manager, nullptr);
    handler.readInfo();
    // Clearing the navigation forces writeInfo to generate new navigation, so the checks below
    // show that the failed write left no generated navigation in the model.
    handler.index.titles.clear();
    handler.movieObjects.movies.clear();
    handler.index.extensions.clear();
    queueClip(handler, clips + "/c.m2ts", true);
    // Gives the old tree a CERTIFICATE folder to set aside when where is 2.
    fs::create_directories(root + "/CERTIFICATE/BACKUP");
    // Renaming frees the name 00001 for the queued clip while the old clip stays under another
    // number; a queued clip that meets an old clip's name is refused, as the next test shows.
    fs::rename(root + "/BDMV/STREAM/00001.m2ts", root + "/BDMV/STREAM/00009.m2ts");
    const Snapshot before = snapshot(root);
    EXPECT_THROW(handler.writeInfo(), VDException);
    // After either failure the whole tree, including its backup and CERTIFICATE, matches the
    // snapshot taken before the write.
    EXPECT_EQ(snapshot(root), before);
    EXPECT_TRUE(fs::exists(clips + "/c.m2ts"));
    // The queued move was neither done nor dropped, so the same queue can be written again.
    EXPECT_EQ(handler.addedClips.size(), 1u);
    EXPECT_TRUE(handler.movieObjects.movies.empty());  // navigation not kept from the failed write
    EXPECT_TRUE(handler.index.titles.empty());

    manager.where = 0;
    handler.writeInfo();
    // Five movie objects here against seven for two clips in the scratch test, so the navigation
    // grows by one object per title.
    EXPECT_EQ(handler.movieObjects.movies.size(), 5u);  // the navigation for the one queued clip
    EXPECT_EQ(bdtest::readBytes(root + "/BDMV/STREAM/00001.m2ts"), (std::vector<unsigned char>{0x47, 0xC}));
    EXPECT_EQ(bdtest::readBytes(root + "/BDMV/STREAM/00009.m2ts").size(), 4u);  // the old tree's clip stays
    bdtest::removeTree(root);
    bdtest::removeTree(clips);
  }
}

// The handler has not read the tree, so its queued clip meets the old tree's STREAM clip.
// writeInfo throws and leaves every file as it was.
TEST(BDMVTree, QueuedClipNeverReplacesAClipOfTheOldTree) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = referenceTree("bd-clash");
  const std::string clips = testmedia::tempDir("bd-clash-clips");
  bdtest::writeBytes(clips + "/d.m2ts", {0x47, 0xD});
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  queueClip(handler, clips + "/d.m2ts", false);
  const Snapshot before = snapshot(root);
  EXPECT_THROW(handler.writeInfo(), VDException);
  EXPECT_EQ(snapshot(root), before);
  bdtest::removeTree(root);
  bdtest::removeTree(clips);
}

TEST(BDMVTree, LinksInTheOldTreeAreNotFollowed) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = referenceTree("bd-links");
  const std::string outside = testmedia::tempDir("bd-links-outside");
  bdtest::writeBytes(outside + "/keep.txt", {1});
  fs::create_directories(root + "/BDMV/META");
  // One link to a folder outside the tree and one link to a file outside it; the write must
  // neither enter nor change either target.
  fs::create_directory_symlink(outside, root + "/BDMV/META/folder-link");
  fs::create_symlink(outside + "/keep.txt", root + "/BDMV/JAR-link");
  VDFileManagerStd manager(root.c_str());
  BDMV handler(&manager, nullptr);
  handler.readInfo();
  handler.writeInfo();
  // symlink_status tests the link itself rather than its target, so this shows that the link is
  // absent from the new tree.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/BDMV/META/folder-link")));
  // The file outside the tree keeps its single byte.
  EXPECT_EQ(bdtest::readBytes(outside + "/keep.txt"), std::vector<unsigned char>{1});
  bdtest::removeTree(root);
  bdtest::removeTree(outside);
}

TEST(BDMVTree, LogOfReferenceTreeMatchesExpected) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = referenceTree("bd-treelog");
  VDFileManagerStd manager(root.c_str());
  bdtest::LineLogger sink;
  BDMV handler(&manager, &sink);
  handler.readInfo();
  // Listing order depends on the file system; the expected log is in number order.
  std::sort(handler.playLists.begin(), handler.playLists.end(),
            [](const BDPlayList& a, const BDPlayList& b) { return a.number < b.number; });
  std::sort(handler.clipInfos.begin(), handler.clipInfos.end(),
            [](const BDClipInfo& a, const BDClipInfo& b) { return a.number < b.number; });
  // Lines logged by readInfo are dropped, so only the output of logDetails is compared with the
  // expected log.
  sink.lines.clear();
  handler.logDetails();
  std::string text;
  for (const std::string& line : sink.lines) text += line + "\n";
  const auto expected = bdtest::readBytes(testmedia::path("bd/reference-tree.log"));
  EXPECT_EQ(text, std::string(expected.begin(), expected.end()));
  // When the variable names a file path, the produced log is written there so the expected file
  // can be refreshed from it.
  if (const char* out = std::getenv("KESTRANI_WRITE_EXPECTED")) std::ofstream(out) << text;
  bdtest::removeTree(root);
}

TEST(BDMVTree, RelativeRootIsTakenFromTheCurrentFolder) {
  bdtest::QuietGlobalLog quiet;
  const std::string root = referenceTree("bd-relative");
  const fs::path before = fs::current_path();
  // Moves into the tree's parent, so the bare folder name resolves to the tree.
  fs::current_path(fs::path(root).parent_path());
  const std::string name = fs::path(root).filename().string();
  for (const std::string& relative : {name, "./" + name + "/"}) {
    SCOPED_TRACE(relative);
    VDFileManagerStd manager(relative.c_str());
    // The root is the current folder joined with the relative name: a trailing slash is dropped
    // and a leading "./" is kept. For example, "./x/" gives parent + "/./x".
    EXPECT_EQ(manager.getRoot(), fs::path(root).parent_path().string() + "/" + (relative[0] == '.' ? "./" : "") + name);
    BDMV handler(&manager, nullptr);
    handler.readInfo();
    EXPECT_EQ(handler.clipInfos.size(), 2u);
    handler.writeInfo();
    EXPECT_EQ(bdtest::readBytes(root + "/BDMV/STREAM/00001.m2ts"), (std::vector<unsigned char>{0x47, 1, 2, 3}));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // After two writes only BDMV and CERTIFICATE remain at the top, so no staging folder or journal
  // is left behind.
  EXPECT_EQ(names, (std::vector<std::string>{"BDMV", "CERTIFICATE"}));

  // Without a current folder a relative root means nothing: every name is refused.
  const std::string gone = root + "/gone";
  // The folder is entered and then removed, so the process has a current folder that no longer
  // exists.
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);
  // With no current folder, a relative root cannot be resolved, so reading and writing both refuse
  // with the same message.
  VDFileManagerStd lost("disc");
  BDMV handler(&lost, nullptr);
  EXPECT_EQ(testsupport::thrownText([&] { handler.readInfo(); }),
            "The disc folder disc is relative and the current folder is unknown");
  EXPECT_EQ(testsupport::thrownText([&] { handler.writeInfo(); }),
            "The disc folder disc is relative and the current folder is unknown");
  // Restores the current folder so that later tests resolve paths as before.
  fs::current_path(before);
  bdtest::removeTree(root);
}

TEST(BDMVTree, WriteErrorsNameTheFileAndTheReason) {
  bdtest::QuietGlobalLog quiet;
  // A root that is a file.
  const std::string folder = testmedia::tempDir("bd-write-errors");
  bdtest::writeBytes(folder + "/file", {1});
  // The root is a regular file, so creating the .BDMV-writing staging folder inside it fails with
  // ENOTDIR.
  VDFileManagerStd onFile((folder + "/file").c_str());
  BDMV handler(&onFile, nullptr);
  EXPECT_EQ(testsupport::thrownText([&] { handler.writeInfo(); }),
            "Error Creating Directory " + folder + "/file/.BDMV-writing: " + std::strerror(ENOTDIR));

  // A disc that takes no more than 50 bytes a file: the old tree stays whole.
  const std::string root = referenceTree("bd-write-full");
  VDFileManagerStd manager(root.c_str());
  BDMV full(&manager, nullptr);
  full.readInfo();
  const Snapshot before = snapshot(root);
  std::string text;
  {
    // The limit lasts only for this block, so the snapshot comparison below runs without it.
    bdtest::FileSizeLimit limit(50);
    text = testsupport::thrownText([&] { full.writeInfo(); });
  }
  // The error names the staged path under .BDMV-writing together with the system's reason, not the
  // final path.
  EXPECT_EQ(text, "Can't write to file " + root + "/.BDMV-writing/BDMV/index.bdmv: " + std::strerror(EFBIG));
  EXPECT_EQ(snapshot(root), before);
  bdtest::removeTree(root);
  bdtest::removeTree(folder);
}

TEST(BDMVTree, DamagedJournalsAreRefusedAndChangeNothing) {
  bdtest::QuietGlobalLog quiet;
  // Builds a journal: a header line, a step count, and then length-prefixed from and to names,
  // with tail appended. For example, journalOf("1", "BDMV", "end\n") gives "disc tree swap 1\n1\n4
  // BDMV\n19 .BDMV-replaced/BDMV\nend\n".
  auto journalOf = [](const std::string& count, const std::string& from, const std::string& tail) {
    const std::string to = ".BDMV-replaced/BDMV";
    return "disc tree swap 1\n" + count + "\n" + std::to_string(from.size()) + " " + from + "\n" +
           std::to_string(to.size()) + " " + to + "\n" + tail;
  };
  // Each journal breaks the format in a different way; the empty string and "garbage" break it
  // from the first byte.
  const std::vector<std::string> journals = {
      "",
      "garbage",
      journalOf("1", "BDMV", ""),                  // no end
      journalOf("1", "/etc/BDMV", "end\n"),        // absolute
      journalOf("1", "BDMV/..", "end\n"),          // leaves the tree
      journalOf("1", "BDMV//STREAM", "end\n"),     // an empty step
      journalOf("1", "home", "end\n"),             // not a tree folder
      journalOf("99999999", "BDMV", "end\n"),      // more steps than bytes
      journalOf("1", "BDMV", "end\n++"),           // more marks than steps
      journalOf("1", "BDMV", "end\n!+"),           // done after undoing
      journalOf("1", "BDMV", "end\nx"),            // an unknown mark
      "disc tree swap 1\n1\n400 BDMV\n",          // a name beyond the file
  };
  for (const std::string& journal : journals) {
    SCOPED_TRACE(journal);
    const std::string root = referenceTree("bd-journal");
    // The journal sits at root/.BDMV-swap before either call, so it is met before any reading or
    // writing.
    bdtest::writeBytes(root + "/.BDMV-swap", std::vector<unsigned char>(journal.begin(), journal.end()));
    const Snapshot before = snapshot(root);
    VDFileManagerStd manager(root.c_str());
    BDMV handler(&manager, nullptr);
    // Both readInfo and writeInfo refuse with the same message naming the journal, and the
    // following check shows that neither changed any file.
    EXPECT_EQ(testsupport::thrownText([&] { handler.readInfo(); }), "Damaged disc tree journal " + root + "/.BDMV-swap");
    EXPECT_EQ(testsupport::thrownText([&] { handler.writeInfo(); }), "Damaged disc tree journal " + root + "/.BDMV-swap");
    EXPECT_EQ(snapshot(root), before);
    bdtest::removeTree(root);
  }
}
