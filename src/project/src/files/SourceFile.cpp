// Opens an import's source without following links and only when it is a regular file.
#include "src/project/src/files/SourceFile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

SourceFile::SourceFile(const QString& path) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    fault_ = error_ == ELOOP ? Fault::Link : Fault::Unreadable;
    return;
  }
  if (::fstat(fd, &status_) != 0) {
    error_ = errno;
    fault_ = Fault::Unreadable;
    ::close(fd);
    return;
  }
  if (!S_ISREG(status_.st_mode)) {
    fault_ = Fault::NotRegular;
    ::close(fd);
    return;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

int SourceFile::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}
