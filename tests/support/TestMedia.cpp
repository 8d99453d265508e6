// Test helpers: paths and contents of the test media, temporary folders and MD5 digests.
#include "support/TestMedia.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::string tempDir(const std::string& tag) {
  namespace fs = std::filesystem;
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base ? base : "/tmp") + "/kestrani-" + tag + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  EXPECT_NE(made, nullptr) << "mkdtemp failed for " << templ;
  return made ? std::string(made) : std::string();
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

}  // namespace testmedia
