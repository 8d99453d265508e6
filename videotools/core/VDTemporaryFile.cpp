// Exclusive creation of temporary files under unpredictable names.
#include "videotools/core/VDTemporaryFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

int VDTemporaryFile::create(const std::string& prefix, const std::string& suffix, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t bits = 0;
    ssize_t got;
    do {
      got = ::getrandom(&bits, sizeof(bits), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof(bits))) return -1;
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(bits));
    std::string candidate = prefix + digits + suffix;
    // O_EXCL already refuses a link at the name; O_NOFOLLOW says so where it is read.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}
