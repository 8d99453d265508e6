// Test helpers: paths and contents of the test media, temporary folders and MD5 digests.
#include "support/TestMedia.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace testmedia {

std::string path(const std::string& relative) {
  return std::string(KESTRANI_TEST_MEDIA) + "/" + relative;
}

std::string besideProgram(const std::string& relative) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  EXPECT_FALSE(error) << "cannot find the running program: " << error.message();
  return (self.parent_path() / relative).lexically_normal().string();
}

std::vector<uint8_t> readFile(const std::string& absolutePath) {
  std::ifstream in(absolutePath, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << absolutePath;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::string& absolutePath) {
  std::ifstream in(absolutePath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// Every program of the suite is started once per test and once more to list
// its tests while building, so folders left behind pile up in thousands.
// Removed when the process that made them ends; a forked child that exits
// leaves its parent's folders alone.
struct MadeFolders {
  std::mutex lock;
  std::vector<std::string> folders;
  const pid_t owner = getpid();
  ~MadeFolders() {
    if (getpid() != owner) return;
    std::error_code ignored;
    for (const std::string& folder : folders) std::filesystem::remove_all(folder, ignored);
  }
};

MadeFolders& madeFolders() {
  static MadeFolders made;
  return made;
}

}  // namespace

std::string tempDir(const std::string& tag) {
  namespace fs = std::filesystem;
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base ? base : "/tmp") + "/kestrani-" + tag + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  EXPECT_NE(made, nullptr) << "mkdtemp failed for " << templ;
  if (!made) return std::string();
  MadeFolders& folders = madeFolders();
  std::lock_guard<std::mutex> guard(folders.lock);
  folders.folders.emplace_back(made);
  return folders.folders.back();
}

std::string md5Hex(const uint8_t* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::map<std::string, std::string> elementaryMd5s(const std::string& relative) {
  std::map<std::string, std::string> out;
  std::ifstream in(path(relative));
  std::string kind, md5, bytes, rest;
  while (in >> kind >> md5 >> bytes && std::getline(in, rest)) out[kind] = md5;
  return out;
}

}  // namespace testmedia
