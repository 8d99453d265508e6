// Copies that are flushed, verified and renamed into place, or leave nothing behind.
#include "src/project/src/FileCopier.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <memory>

namespace {

// Large blocks keep the copy near the disk's speed; the progress of a 4 GB
// clip still moves every few milliseconds.
constexpr std::size_t kBlock = 4u << 20;
// Write-back of the copy is started every this many bytes, so the disk
// writes while the copy goes on and the flush at the end has little left.
constexpr std::uint64_t kWriteBackWindow = 16u << 20;

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

inline std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline std::uint64_t round(std::uint64_t acc, std::uint64_t lane) { return rotl(acc + lane * kPrime2, 31) * kPrime1; }

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

QString errnoText(const char* what, int err) { return QString("%1: %2").arg(what, QString::fromLocal8Bit(strerror(err))); }

bool writeAll(int fd, const unsigned char* data, std::size_t size, int* err) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (n == 0) {
      *err = ENOSPC;
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// Reads the whole file again and answers its checksum and size.
bool checksumOf(int fd, std::uint64_t* sum, std::uint64_t* size, unsigned char* buffer, int* err) {
  FileCopier::Checksum checksum;
  std::uint64_t total = 0;
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer, kBlock, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (n == 0) break;
    checksum.add(buffer, std::size_t(n));
    total += std::uint64_t(n);
    offset += n;
  }
  *sum = checksum.value();
  *size = total;
  return true;
}

}  // namespace

void FileCopier::Checksum::add(const unsigned char* data, std::size_t size) {
  total_ += size;
  if (pendingSize_ > 0) {
    std::size_t take = std::min(size, sizeof pending_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, data, take);
    pendingSize_ += take;
    data += take;
    size -= take;
    if (pendingSize_ < sizeof pending_) return;
    std::uint64_t w[4];
    std::memcpy(w, pending_, sizeof w);
    for (int i = 0; i < 4; ++i) lanes_[i] = round(lanes_[i], w[i]);
    pendingSize_ = 0;
  }
  while (size >= 32) {
    std::uint64_t w[4];
    std::memcpy(w, data, sizeof w);
    lanes_[0] = round(lanes_[0], w[0]);
    lanes_[1] = round(lanes_[1], w[1]);
    lanes_[2] = round(lanes_[2], w[2]);
    lanes_[3] = round(lanes_[3], w[3]);
    data += 32;
    size -= 32;
  }
  std::memcpy(pending_, data, size);
  pendingSize_ = size;
}

std::uint64_t FileCopier::Checksum::value() const {
  std::uint64_t h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
  h ^= total_ * kPrime1;
  for (std::size_t i = 0; i < pendingSize_; ++i) h = rotl(h ^ (pending_[i] * kPrime2), 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  return h;
}

QString FileCopier::temporaryName(const QString& name) { return "." + name + ".kestrani-part"; }

bool FileCopier::isTemporaryName(const QString& name) {
  return name.startsWith('.') && name.endsWith(".kestrani-part");
}

QString FileCopier::uniqueName(const QString& folder, const QString& name) {
  if (!QFileInfo::exists(folder + '/' + name)) return name;
  int dot = name.lastIndexOf('.');
  QString stem = dot > 0 ? name.left(dot) : name;
  QString ext = dot > 0 ? name.mid(dot) : QString();
  for (int n = 2;; ++n) {
    QString candidate = QString("%1_%2%3").arg(stem).arg(n).arg(ext);
    if (!QFileInfo::exists(folder + '/' + candidate)) return candidate;
  }
}

int FileCopier::renameNoReplace(const QString& from, const QString& to) {
  QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing name.
  if (::link(f.constData(), t.constData()) == 0) {
    ::unlink(f.constData());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP) return errno;
  // Nor links (FAT): the check and the rename are separate steps here.
  if (::access(t.constData(), F_OK) == 0) return EEXIST;
  return ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

std::uint64_t FileCopier::freeSpace(const QString& path) {
  struct statvfs s;
  if (::statvfs(QFile::encodeName(path).constData(), &s) != 0) return 0;
  return std::uint64_t(s.f_bavail) * std::uint64_t(s.f_frsize);
}

bool FileCopier::syncFolder(const QString& folder) {
  Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.fd >= 0 && ::fsync(fd.fd) == 0;
}

FileCopier::Result FileCopier::copyInto(const QString& source, const QString& folder, const QString& name,
                                        const Progress& progress) {
  Result result;
  int err = 0;
  Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) {
    result.error = errnoText("cannot open the source", errno);
    return result;
  }
  struct stat st;
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.error = "the source is not a plain file";
    return result;
  }
  ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::uint64_t size = std::uint64_t(st.st_size);

  const QString temporary = folder + '/' + temporaryName(name);
  QByteArray temporaryBytes = QFile::encodeName(temporary);
  // A part left by an earlier, interrupted import is ours to replace.
  ::unlink(temporaryBytes.constData());
  Fd out(::open(temporaryBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (out.fd < 0) {
    result.error = errnoText("cannot create the copy", errno);
    return result;
  }
  auto fail = [&](const QString& why) {
    ::close(out.release());
    ::unlink(temporaryBytes.constData());
    result.error = why;
    return result;
  };

  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  Checksum checksum;
  std::uint64_t done = 0;
  std::uint64_t started = 0;
  if (progress) progress(0, size);
  for (;;) {
    ssize_t n = ::read(in.fd, buffer.get(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoText("cannot read the source", errno));
    }
    if (n == 0) break;
    checksum.add(buffer.get(), std::size_t(n));
    if (!writeAll(out.fd, buffer.get(), std::size_t(n), &err)) return fail(errnoText("cannot write the copy", err));
    done += std::uint64_t(n);
    if (done - started >= kWriteBackWindow) {
      // Errors here surface again at fsync, which decides.
      ::sync_file_range(out.fd, off_t(started), off_t(done - started), SYNC_FILE_RANGE_WRITE);
      started = done;
    }
    if (progress) progress(done, size);
  }
  if (done != size) return fail("the source changed size while it was copied");
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.fd, times);
  if (::fsync(out.fd) != 0) return fail(errnoText("cannot flush the copy", errno));

  std::uint64_t copySum = 0, copySize = 0;
  Fd check(::open(temporaryBytes.constData(), O_RDONLY | O_CLOEXEC));
  if (check.fd < 0 || !checksumOf(check.fd, &copySum, &copySize, buffer.get(), &err))
    return fail(errnoText("cannot read the copy back", check.fd < 0 ? errno : err));
  if (copySize != size || copySum != checksum.value()) return fail("the copy differs from the source");
  if (::close(out.release()) != 0) {
    ::unlink(temporaryBytes.constData());
    result.error = errnoText("cannot close the copy", errno);
    return result;
  }

  QString finalName = name;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    finalName = uniqueName(folder, finalName);
    err = renameNoReplace(temporary, folder + '/' + finalName);
    if (err != EEXIST) break;
  }
  if (err != 0) {
    ::unlink(temporaryBytes.constData());
    result.error = errnoText("cannot rename the copy into place", err);
    return result;
  }
  syncFolder(folder);
  result.ok = true;
  result.target = folder + '/' + finalName;
  return result;
}
