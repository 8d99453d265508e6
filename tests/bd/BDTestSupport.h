#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "videotools/core/VDLogging.h"

namespace bdtest {

// Keeps every logged line.
class LineLogger : public VDLogger {
 public:
  void log(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Stops the process-wide second sink from printing while a test logs.
class QuietGlobalLog {
 public:
  QuietGlobalLog() : previous(g_globalLogger.exchange(&silent)) {}
  ~QuietGlobalLog() { g_globalLogger = previous; }

 private:
  class Silent : public VDLogger {
   public:
    void log(const char*) override {}
  } silent;
  VDLogger* previous;
};

inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new file each time: truncating one in place makes some file systems flush it.
inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string referenceFile(const std::string& tree, const std::string& name) {
  return testmedia::path("bd/" + tree + "/" + name);
}

// A root folder with BDMV and its empty PLAYLIST, CLIPINF and STREAM folders,
// holding the reference tree's files when one is named.
inline std::string makeTree(const std::string& tag, const std::string& tree = "") {
  namespace fs = std::filesystem;
  const std::string root = testmedia::tempDir(tag);
  for (const char* sub : {"PLAYLIST", "CLIPINF", "STREAM"}) fs::create_directories(root + "/BDMV/" + sub);
  if (!tree.empty()) {
    for (const char* name : {"index.bdmv", "MovieObject.bdmv"}) {
      fs::copy_file(referenceFile(tree, name), root + "/BDMV/" + name);
    }
  }
  return root;
}

inline void removeTree(const std::string& root) {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

// A file-size limit makes every write past it fail, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous);
    struct rlimit limit = previous;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit previous;
  sighandler_t previousHandler;
};

}  // namespace bdtest
