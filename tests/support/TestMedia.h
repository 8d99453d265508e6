#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testmedia {

// Absolute path of a file under tests/media.
std::string path(const std::string& relative);

// Path of a file named relative to the folder of the running test program: the
// build's own programs, named so without the build folder's place on disk.
std::string besideProgram(const std::string& relative);

// Whole file as bytes; fails the current test when it cannot be read.
std::vector<uint8_t> readFile(const std::string& absolutePath);

// Whole file as text; empty when it cannot be read.
std::string readText(const std::string& absolutePath);

// A fresh, empty temporary folder for one test, removed by the caller if wanted.
std::string tempDir(const std::string& tag);

std::string md5Hex(const uint8_t* data, size_t size);

// Kind -> MD5 of a clip's elementary streams as recorded in its .es.tsv (relative to tests/media).
std::map<std::string, std::string> elementaryMd5s(const std::string& relative);

}  // namespace testmedia
