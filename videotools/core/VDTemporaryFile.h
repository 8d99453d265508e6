#pragma once

#include <string>

// A file made beside the one it will replace, under a name nobody can know
// beforehand, and created exclusively: a link or a file planted under that
// name is never followed nor written.
class VDTemporaryFile {
 public:
  // Opens "<prefix><16 random hex digits><suffix>" for writing, mode 0666
  // less the umask as for any new file; the descriptor (close-on-exec) with
  // its path in name, or -1 with errno set.
  static int create(const std::string& prefix, const std::string& suffix, std::string& name);
};
