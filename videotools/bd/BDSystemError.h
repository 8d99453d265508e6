#pragma once

#include <string>

namespace bdfile {

// A failed system call as the user reads it: the text, the file and the
// system's reason, as in "Can't write to file /disc/BDMV/index.bdmv: No space
// left on device".
std::string failureText(const char* text, const std::string& path, int error);

}  // namespace bdfile
