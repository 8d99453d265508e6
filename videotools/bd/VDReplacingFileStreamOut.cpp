// Writes to a temporary file beside the target and renames it over the target on a successful close.
#include "videotools/bd/VDReplacingFileStreamOut.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "videotools/core/VDException.h"

namespace {

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

VDReplacingFileStreamOut::VDReplacingFileStreamOut(const char* path) : path(path ? path : "") {}

VDReplacingFileStreamOut::~VDReplacingFileStreamOut() { discard(); }

void VDReplacingFileStreamOut::open() {
  discard();
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // O_EXCL with mode 0666 keeps the umask's say over the final file's mode,
  // which a mkstemp file (0600) would lose.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof(suffix), ".%ld.%u.tmp", static_cast<long>(::getpid()),
                  g_tempCounter.fetch_add(1));
    std::string candidate = folder + "." + name + suffix;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      tempPath = candidate;
      out = std::make_unique<VDFileStreamOut>(tempPath.c_str());
      try {
        out->open();
      } catch (...) {
        discard();
        throw;
      }
      return;
    }
    if (errno != EEXIST) break;
  }
  throw VDStreamException("Can't open file for writing");
}

void VDReplacingFileStreamOut::close() {
  if (!out) return;
  try {
    out->close();
  } catch (...) {
    discard();
    throw;
  }
  out.reset();
  if (::rename(tempPath.c_str(), path.c_str()) != 0) {
    discard();
    throw VDStreamException("Can't replace file");
  }
  tempPath.clear();
}

void VDReplacingFileStreamOut::writeByte(unsigned char b) {
  if (!out) throw VDStreamException("Can't write to file");
  out->writeByte(b);
}

void VDReplacingFileStreamOut::writeBytes(int n, const unsigned char* data) {
  if (n <= 0) return;
  if (!out) throw VDStreamException("Can't write to file");
  out->writeBytes(n, data);
}

void VDReplacingFileStreamOut::discard() {
  out.reset();  // closes without reporting: the data is being dropped anyway
  if (!tempPath.empty()) {
    ::unlink(tempPath.c_str());
    tempPath.clear();
  }
}
