// Tree writes killed at every step of their swap, and the recoveries after them killed too: no clip of the disc is lost and the next open finds a whole tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
  }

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
