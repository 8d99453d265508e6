// Tree writes killed at every step of their swap, and the recoveries after them killed too: no clip of the disc is lost and the next open finds a whole tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "BDTestSupport.h"
#include "BlurayOracle.h"
#include "videotools/bd/BDAV.h"
#include "videotools/bd/BDMV.h"
#include "videotools/bd/BDStagedTree.h"
#include "videotools/bd/VDFileManagerStd.h"
#include "videotools/core/VDException.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

int g_stepsLeft = -1;

// Ends the process the way a kill would: no unwinding, nothing flushed.
void killAtStep() {
  if (g_stepsLeft-- == 0) ::kill(::getpid(), SIGKILL);
}

constexpr int kKilled = -1;

// Runs the call in a child that is killed before its step number `step`
// (from 0). kKilled when the kill came; else the child's status: 0 when the
// call returned, 2 when it raised a VDException.
int runKilledAt(int step, const std::function<void()>& call) {
  const pid_t child = ::fork();
  if (child == 0) {
    g_stepsLeft = step;
    BDStagedTree::stepHook = killAtStep;
    int status = 0;
    try {
      call();
    } catch (const VDException&) {
      status = 2;
    } catch (...) {
      status = 3;
    }
    ::_exit(status);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    return kKilled;
  }
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status);
}

// Fails the rename that puts the new tree's last folder in place, so that
// the write undoes its swap.
class FailingManager : public VDFileManagerStd {
 public:
  FailingManager(const std::string& root, const std::string& last)
      : VDFileManagerStd(root.c_str()), target(root + "/" + last) {}
  void copyFile(const char* source, const VDFileDescPtr& destination, bool move) override {
    if (move && destination->getPath() == target && std::string(source).find("-writing/") != std::string::npos) {
      throw VDException("injected rename failure");
    }
    VDFileManagerStd::copyFile(source, destination, move);
    if (move && renamed) renamed(source, destination->getPath());
  }

  // Told of each rename made.
  std::function<void(const std::string&, const std::string&)> renamed;

 private:
  std::string target;
};

// The test is about processes, not disks: the trees go to memory where the
// machine has a folder there, so that hundreds of writes wait on no disk.
std::string killDir(const std::string& tag) {
  std::error_code ignored;
  if (fs::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0) {
    std::string made = "/dev/shm/kestrani-" + tag + "-XXXXXX";
    if (::mkdtemp(made.data()) != nullptr) return made;
  }
  return testmedia::tempDir(tag);
}

struct Tree {
  std::string top;         // "BDMV" or "BDAV"
  std::string pristine;    // the tree before the write, never written to
  std::string root;        // where each round writes
  std::string clips;       // the moved clip's folder
  std::vector<Bytes> old;  // the clips of the tree before the write
  Bytes added;             // the clip the write moves in
};

std::unique_ptr<VideoFormatHandler> handlerOf(const Tree& tree, VDFileManager* manager) {
  if (tree.top == "BDMV") return std::make_unique<BDMV>(manager, nullptr);
  return std::make_unique<BDAV>(manager, nullptr);
}

std::string clipName(int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "/STREAM/%05d.m2ts", number);
  return name;
}

// A tree of two clips, written by the handler itself.
Tree makeTree(const std::string& top) {
  Tree tree;
  tree.top = top;
  tree.pristine = killDir("bd-kill-base");
  tree.root = killDir("bd-kill-root");
  tree.clips = killDir("bd-kill-clips");
  VDFileManagerStd manager(tree.pristine.c_str());
  std::unique_ptr<VideoFormatHandler> handler = handlerOf(tree, &manager);
  for (const char* clip : {"ac3-1ch", "ac3-2ch"}) {
    const std::string path = testmedia::path(std::string("bd/audio/") + clip + ".m2ts");
    handler->addClip(path.c_str(), false);
    tree.old.push_back(bdtest::readBytes(path));
  }
  handler->writeInfo();
  tree.added = bdtest::readBytes(testmedia::path("bd/audio/ac3-6ch.m2ts"));
  return tree;
}

void resetRound(const Tree& tree) {
  bdtest::removeTree(tree.root);
  fs::copy(tree.pristine, tree.root, fs::copy_options::recursive);
  bdtest::writeBytes(tree.clips + "/added.m2ts", tree.added);
}

// What a reader after the kill must find: no clip lost, the old tree or the
// new one whole, nothing of the write left beside it; libbluray's reading of
// it when asked. Returns the number of clips the tree names.
size_t checkTree(const Tree& tree, bool bluray) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tree.root)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected =
      tree.top == "BDMV" ? std::vector<std::string>{"BDMV", "CERTIFICATE"} : std::vector<std::string>{"BDAV"};
  EXPECT_EQ(names, expected);
  const std::string top = tree.root + "/" + tree.top;
  for (size_t i = 0; i < tree.old.size(); ++i) {
    EXPECT_EQ(bdtest::readBytes(top + clipName(static_cast<int>(i + 1))), tree.old[i]) << "old clip " << i + 1;
  }
  const bool inTree = fs::exists(top + clipName(3));
  const bool atSource = fs::exists(tree.clips + "/added.m2ts");
  EXPECT_TRUE(inTree || atSource) << "the moved clip is lost";
  if (inTree) {
    EXPECT_EQ(bdtest::readBytes(top + clipName(3)), tree.added);
  }
  if (atSource) {
    EXPECT_EQ(bdtest::readBytes(tree.clips + "/added.m2ts"), tree.added);
  }

  VDFileManagerStd manager(tree.root.c_str());
  std::unique_ptr<VideoFormatHandler> reader = handlerOf(tree, &manager);
  reader->readInfo();
  size_t playLists = 0;
  size_t clipInfos = 0;
  if (auto* bdmv = dynamic_cast<BDMV*>(reader.get())) {
    playLists = bdmv->playLists.size();
    clipInfos = bdmv->clipInfos.size();
  } else {
    auto* bdav = dynamic_cast<BDAV*>(reader.get());
    for (const BDAVPlayList& playList : bdav->playLists) playLists += playList.playItems.size();
    clipInfos = bdav->clipInfos.size();
  }
  if (bluray && tree.top == "BDMV") {
    BlurayIndexAnswer index;
    EXPECT_EQ(blurayReadIndex(tree.root.c_str(), &index), 1);
    EXPECT_EQ(index.titles, playLists);
    for (unsigned n = 1; n <= playLists; ++n) {
      char text[4096];
      EXPECT_EQ(blurayDescribePlayList(tree.root.c_str(), n, text, sizeof(text)), 1) << n;
    }
  }
  // Old (two clips) or new (three), and every clip the tree names is there.
  EXPECT_TRUE(clipInfos == 2 || clipInfos == 3) << clipInfos;
  EXPECT_EQ(playLists, clipInfos);
  EXPECT_EQ(inTree, clipInfos == 3);
  return clipInfos;
}

// Kills the write at each of its steps, then the recovery at each of its
// own, and checks the tree after each and after a further write. A failing
// write undoes its swap, and the undoing is killed at each step. Returns the
// number of steps of the write.
int killEveryStep(const Tree& tree, bool failing, int* recoverySteps) {
  // The clip is analysed once, here: the children only write.
  resetRound(tree);
  std::unique_ptr<VDFileManagerStd> writer;
  if (failing) {
    writer = std::make_unique<FailingManager>(tree.root, tree.top == "BDMV" ? "CERTIFICATE" : "BDAV");
  } else {
    writer = std::make_unique<VDFileManagerStd>(tree.root.c_str());
  }
  std::unique_ptr<VideoFormatHandler> handler = handlerOf(tree, writer.get());
  handler->readInfo();
  handler->addClip((tree.clips + "/added.m2ts").c_str(), true);
  auto write = [&handler] { handler->writeInfo(); };
  auto read = [&tree] {
    VDFileManagerStd manager(tree.root.c_str());
    handlerOf(tree, &manager)->readInfo();
  };
  int step = 0;
  *recoverySteps = 0;
  for (;; ++step) {
    SCOPED_TRACE("write killed before step " + std::to_string(step));
    resetRound(tree);
    const int status = runKilledAt(step, write);
    if (status != kKilled) {
      EXPECT_EQ(status, failing ? 2 : 0);
      break;
    }
    for (int again = 0;; ++again) {
      SCOPED_TRACE("recovery killed before step " + std::to_string(again));
      const int recovered = runKilledAt(again, read);
      if (recovered != kKilled) {
        EXPECT_EQ(recovered, 0);
        break;
      }
      ++*recoverySteps;
    }
    checkTree(tree, true);
    // The tree takes another write, and the kill left nothing in its way.
    VDFileManagerStd manager(tree.root.c_str());
    std::unique_ptr<VideoFormatHandler> rewriter = handlerOf(tree, &manager);
    rewriter->readInfo();
    rewriter->writeInfo();
    checkTree(tree, false);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(checkTree(tree, true), failing ? 2u : 3u);
  bdtest::removeTree(tree.root);
  bdtest::removeTree(tree.pristine);
  bdtest::removeTree(tree.clips);
  return step;
}


// What the disc holds after a power loss, in the order the write made it:
// renames (from, to), journal marks, and syncs of the whole disc ('S') or of
// the journal alone ('J'). Traced from a write run to its end.
struct DiscEvent {
  char kind;  // 'R', 'M', 'S' or 'J'
  std::string from, to;
  char mark = 0;
};

struct SwapTrace {
  std::string journal;
  std::string journalText;  // as written before the first rename
  size_t seenMarks = 0;
  std::vector<DiscEvent> events;
  bool based = false;
  std::function<void()> snapshot;

  // Marks appended since the last look come before whatever happens now.
  void noteMarks() {
    if (!based || !fs::exists(journal)) return;
    const Bytes text = bdtest::readBytes(journal);
    for (size_t at = journalText.size() + seenMarks; at < text.size(); ++at, ++seenMarks) {
      events.push_back({'M', {}, {}, static_cast<char>(text[at])});
    }
  }
};

SwapTrace* g_trace = nullptr;

// Every state a power loss can leave from the first rename of the swap to its
// last mark: all that the last sync covers, plus any subset of the renames
// made since the last whole-disc sync and any prefix of the marks since the
// last sync. The next open must find a whole tree with every clip. Returns
// the number of states checked.
int losePowerEverywhere(const Tree& tree, bool failing) {
  resetRound(tree);
  auto writer = std::make_unique<FailingManager>(tree.root, failing ? (tree.top == "BDMV" ? "CERTIFICATE" : "BDAV") : "");
  std::unique_ptr<VideoFormatHandler> handler = handlerOf(tree, writer.get());
  handler->readInfo();
  handler->addClip((tree.clips + "/added.m2ts").c_str(), true);

  SwapTrace trace;
  trace.journal = tree.root + "/." + tree.top + "-swap";
  const std::string baseRoot = killDir("bd-power-root"), baseClips = killDir("bd-power-clips");
  trace.snapshot = [&] {
    bdtest::removeTree(baseRoot);
    bdtest::removeTree(baseClips);
    fs::copy(tree.root, baseRoot, fs::copy_options::recursive);
    fs::copy(tree.clips, baseClips, fs::copy_options::recursive);
    const Bytes text = bdtest::readBytes(trace.journal);
    trace.journalText.assign(text.begin(), text.end());
  };
  g_trace = &trace;
  writer->renamed = [](const std::string& from, const std::string& to) {
    g_trace->noteMarks();
    if (g_trace->based) g_trace->events.push_back({'R', from, to});
  };
  BDSwapJournal::syncHook = [](bool wholeDisc) {
    g_trace->noteMarks();
    if (g_trace->based) g_trace->events.push_back({wholeDisc ? 'S' : 'J', {}, {}});
  };
  BDStagedTree::stepHook = [] {
    g_trace->noteMarks();
    // The journal stands and nothing is renamed yet: where the swap starts.
    if (!g_trace->based && fs::exists(g_trace->journal)) {
      g_trace->snapshot();
      g_trace->based = true;
    }
  };
  try {
    handler->writeInfo();
  } catch (const VDException&) {
    EXPECT_TRUE(failing);
  }
  BDStagedTree::stepHook = nullptr;
  BDSwapJournal::syncHook = nullptr;
  g_trace = nullptr;
  EXPECT_TRUE(trace.based);
  // The trace ends where the journal goes: what follows clears folders that
  // the synced renames left empty, which the kill test covers.
  std::vector<DiscEvent> events = trace.events;
  size_t end = events.size();
  while (end > 0 && events[end - 1].kind != 'M' && events[end - 1].kind != 'J') --end;
  events.resize(end);

  int states = 0;
  for (size_t crash = 0; crash <= events.size(); ++crash) {
    size_t lastWhole = 0, lastAny = 0;  // events before these are on the disc
    for (size_t i = 0; i < crash; ++i) {
      if (events[i].kind == 'S') lastWhole = lastAny = i + 1;
      if (events[i].kind == 'J') lastAny = i + 1;
    }
    std::vector<size_t> loose;  // renames since the last whole-disc sync
    for (size_t i = lastWhole; i < crash; ++i) {
      if (events[i].kind == 'R') loose.push_back(i);
    }
    std::string kept, looseMarks;
    for (size_t i = 0; i < crash; ++i) {
      if (events[i].kind == 'M') (i < lastAny ? kept : looseMarks) += events[i].mark;
    }
    for (unsigned subset = 0; subset < (1u << loose.size()); ++subset) {
      for (size_t marks = 0; marks <= looseMarks.size(); ++marks) {
        SCOPED_TRACE("power lost after event " + std::to_string(crash) + ", loose renames kept " +
                     std::to_string(subset) + ", loose marks kept " + std::to_string(marks));
        bdtest::removeTree(tree.root);
        bdtest::removeTree(tree.clips);
        fs::copy(baseRoot, tree.root, fs::copy_options::recursive);
        fs::copy(baseClips, tree.clips, fs::copy_options::recursive);
        for (size_t i = 0; i < crash; ++i) {
          if (events[i].kind != 'R') continue;
          const auto at = std::find(loose.begin(), loose.end(), i);
          if (at != loose.end() && (subset >> (at - loose.begin()) & 1u) == 0) continue;
          std::error_code ignored;
          fs::rename(events[i].from, events[i].to, ignored);
        }
        const std::string marksKept = kept + looseMarks.substr(0, marks);
        bdtest::writeBytes(trace.journal, Bytes(trace.journalText.begin(), trace.journalText.end()));
        std::ofstream(trace.journal, std::ios::binary | std::ios::app) << marksKept;
        try {
          VDFileManagerStd manager(tree.root.c_str());
          handlerOf(tree, &manager)->readInfo();
        } catch (const VDException& e) {
          ADD_FAILURE() << e.getText();
        }
        checkTree(tree, false);
        ++states;
        if (::testing::Test::HasFailure()) return states;
      }
    }
  }
  bdtest::removeTree(baseRoot);
  bdtest::removeTree(baseClips);
  return states;
}
}  // namespace

TEST(TreeKill, NoClipIsLostWhereverAWriteIsKilled) {
  bdtest::QuietGlobalLog quiet;
  for (const char* top : {"BDMV", "BDAV"}) {
    for (bool failing : {false, true}) {
      SCOPED_TRACE(std::string(top) + (failing ? ", undoing" : ""));
      int recoverySteps = 0;
      const int steps = killEveryStep(makeTree(top), failing, &recoverySteps);
      // Linking the clip in, the journal, two clips carried over, the old
      // tree set aside, the new one put in place, the clearing, the source.
      EXPECT_GE(steps, failing ? 7 : 10);
      EXPECT_GT(recoverySteps, 0);
      std::printf("[ figures  ] %s%s: write killed at each of %d steps, recoveries killed at %d steps, no clip lost\n",
                  top, failing ? " (failing, undone)" : "", steps, recoverySteps);
    }
  }
}

TEST(TreeKill, NoClipIsLostWhereverPowerIsLost) {
  bdtest::QuietGlobalLog quiet;
  for (const char* top : {"BDMV", "BDAV"}) {
    for (bool failing : {false, true}) {
      SCOPED_TRACE(std::string(top) + (failing ? ", undoing" : ""));
      const Tree tree = makeTree(top);
      const int states = losePowerEverywhere(tree, failing);
      EXPECT_GT(states, failing ? 10 : 20);
      std::printf("[ figures  ] %s%s: %d power-loss states from the first rename to the last mark, no clip lost\n",
                  top, failing ? " (failing, undone)" : "", states);
      bdtest::removeTree(tree.root);
      bdtest::removeTree(tree.pristine);
      bdtest::removeTree(tree.clips);
    }
  }
}
