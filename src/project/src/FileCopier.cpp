// Copies that are flushed, verified and renamed into place, or leave nothing behind.
#include "src/project/src/FileCopier.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "src/project/src/SourceFile.h"

namespace {

// Blocks small enough to stay in the processor's cache between the read,
// the checksum and the write.
constexpr std::size_t kBlock = 512u << 10;
// Blocks read ahead of the one being written.
constexpr std::size_t kSlots = 4;
// Progress is reported per this many bytes: a 4 GB clip moves every few
// milliseconds without flooding the window with notifications.
constexpr std::uint64_t kProgressStep = 4u << 20;
// The source is asked for this far ahead of the copy, so the disk reads
// while the copy checksums and writes.
constexpr std::uint64_t kReadAhead = 32u << 20;
// Copies written but not yet flushed, checked and reported.
constexpr std::size_t kInFlight = 2;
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

// A copy whose bytes are all written to its temporary name (or that has
// already failed), waiting to be flushed, checked and renamed into place.
struct Written {
  std::size_t index = 0;
  FileCopier::Result result;
  int fd = -1;
  QString folder;
  QString name;
  QString temporary;
  std::uint64_t size = 0;
  std::uint64_t sum = 0;
};

void discard(Written& w, const QString& why, FileCopier::Fault fault = FileCopier::Fault::CopyNotWritten,
             int err = 0) {
  if (w.fd >= 0) ::close(w.fd);
  w.fd = -1;
  ::unlink(QFile::encodeName(w.temporary).constData());
  w.result.error = why;
  w.result.fault = fault;
  w.result.errorNumber = err;
}

// Source blocks passed from the thread that reads and checksums them to the
// one that writes them: reading the next blocks overlaps writing this one.
class BlockRing {
 public:
  BlockRing() {
    for (auto& slot : slots_) slot.reset(new unsigned char[kBlock]);
  }

  // Reader: the slot to fill next; null once the writer has stopped.
  unsigned char* freeSlot() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return stopped_ || filled_ - drained_ < kSlots; });
    return stopped_ ? nullptr : slots_[filled_ % kSlots].get();
  }
  void fill(std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[filled_ % kSlots] = size;
    ++filled_;
    wake_.notify_all();
  }
  // Reader: no more blocks; err is the read's errno, 0 at the end of the file.
  void end(int err) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    error_ = err;
    wake_.notify_all();
  }

  // Writer: the next filled slot and its size; null after the last one,
  // with err set when the read failed.
  const unsigned char* nextFull(std::size_t* size, int* err) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return ended_ || filled_ > drained_; });
    if (filled_ == drained_) {
      *err = error_;
      return nullptr;
    }
    *size = sizes_[drained_ % kSlots];
    return slots_[drained_ % kSlots].get();
  }
  void drain() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++drained_;
    wake_.notify_all();
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<unsigned char[]> slots_[kSlots];
  std::size_t sizes_[kSlots] = {};
  std::uint64_t filled_ = 0, drained_ = 0;
  bool ended_ = false, stopped_ = false;
  int error_ = 0;
};

// Reads the source once on a thread of its own, checksumming each block
// while it is in the cache, and writes the blocks to the temporary name on
// the calling thread (which also reports progress); write-back starts as
// the copy goes.
Written writeCopy(std::size_t index, const FileCopier::Job& job,
                  const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  Written w;
  w.index = index;
  w.folder = job.folder;
  w.name = job.name;
  w.temporary = job.folder + '/' + FileCopier::temporaryName(job.name);
  int err = 0;
  // The file checked is the file copied: no link is followed, and the size
  // and times are the open file's.
  SourceFile source(job.source);
  if (!source.isOpen()) {
    w.result.errorNumber = source.error();
    if (source.fault() == SourceFile::Fault::Link) {
      w.result.fault = FileCopier::Fault::Link;
      w.result.error = "the source is a symbolic link";
    } else if (source.fault() == SourceFile::Fault::NotRegular) {
      w.result.fault = FileCopier::Fault::NotRegular;
      w.result.error = "the source is not a plain file";
    } else {
      w.result.fault = FileCopier::Fault::SourceUnreadable;
      w.result.error = errnoText("cannot open the source", source.error());
    }
    return w;
  }
  Fd in(source.release());
  const struct stat st = source.status();
  ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  w.size = std::uint64_t(st.st_size);
  w.result.size = w.size;

  QByteArray temporaryBytes = QFile::encodeName(w.temporary);
  // A part left by an earlier, interrupted import is ours to replace.
  ::unlink(temporaryBytes.constData());
  w.fd = ::open(temporaryBytes.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (w.fd < 0) {
    w.result.errorNumber = errno;
    w.result.fault = FileCopier::Fault::CopyNotWritten;
    w.result.error = errnoText("cannot create the copy", errno);
    return w;
  }

  FileCopier::Checksum checksum;
  BlockRing ring;
  const std::uint64_t size = w.size;
  // The copy's own I/O pipeline keeps a thread of its own, not the shared
  // pool: it lives exactly as long as this copy and the writer waits on it.
  std::thread reader([&ring, &checksum, fd = in.fd, size] {
    std::uint64_t at = 0, asked = 0;
    for (;;) {
      unsigned char* slot = ring.freeSlot();
      if (!slot) return;
      if (asked < size && asked < at + kReadAhead / 2) {
        ::posix_fadvise(fd, off_t(at), off_t(kReadAhead), POSIX_FADV_WILLNEED);
        asked = at + kReadAhead;
      }
      ssize_t n = ::read(fd, slot, kBlock);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return ring.end(n < 0 ? errno : 0);
      checksum.add(slot, std::size_t(n));
      at += std::uint64_t(n);
      ring.fill(std::size_t(n));
    }
  });

  QString failure;
  FileCopier::Fault fault = FileCopier::Fault::None;
  int failureErrno = 0;
  std::uint64_t done = 0, started = 0, reported = 0;
  if (progress) progress(0, w.size);
  for (;;) {
    std::size_t n = 0;
    int readError = 0;
    const unsigned char* block = ring.nextFull(&n, &readError);
    if (!block) {
      if (readError != 0) failure = errnoText("cannot read the source", readError);
      fault = FileCopier::Fault::SourceUnreadable;
      failureErrno = readError;
      break;
    }
    if (!writeAll(w.fd, block, n, &err)) {
      failure = errnoText("cannot write the copy", err);
      fault = FileCopier::Fault::CopyNotWritten;
      failureErrno = err;
      break;
    }
    ring.drain();
    done += std::uint64_t(n);
    if (done - started >= kWriteBackWindow) {
      // Errors here surface again at fsync, which decides.
      ::sync_file_range(w.fd, off_t(started), off_t(done - started), SYNC_FILE_RANGE_WRITE);
      started = done;
    }
    if (progress && (done - reported >= kProgressStep || done == w.size)) {
      progress(done, w.size);
      reported = done;
    }
  }
  ring.stop();
  reader.join();
  if (!failure.isEmpty()) {
    discard(w, failure, fault, failureErrno);
    return w;
  }
  if (done != w.size) {
    discard(w, "the source changed size while it was copied", FileCopier::Fault::SourceChanged);
    return w;
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(w.fd, times);
  w.sum = checksum.value();
  return w;
}

// Reads the copy back and compares, flushes it, then renames it into place
// under the first free name. The read-back comes from the page cache that
// holds the copy's bytes, before or after the flush alike: it proves that the
// file holds, at its full size, the bytes read from the source; that the disk
// keeps them is what the successful fsync promises. Reading first lets the
// disk finish writing meanwhile.
void finishCopy(Written& w, unsigned char* buffer) {
  if (w.fd < 0) return;
  int err = 0;
  std::uint64_t copySum = 0, copySize = 0;
  if (!checksumOf(w.fd, &copySum, &copySize, buffer, &err))
    return discard(w, errnoText("cannot read the copy back", err), FileCopier::Fault::CopyNotWritten, err);
  if (copySize != w.size || copySum != w.sum) return discard(w, "the copy differs from the source");
  if (::fsync(w.fd) != 0) {
    err = errno;
    return discard(w, errnoText("cannot flush the copy", err), FileCopier::Fault::CopyNotWritten, err);
  }
  int fd = w.fd;
  w.fd = -1;
  if (::close(fd) != 0) {
    err = errno;
    discard(w, errnoText("cannot close the copy", err), FileCopier::Fault::CopyNotWritten, err);
    return;
  }
  QString finalName = w.name;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    finalName = FileCopier::uniqueName(w.folder, finalName);
    err = FileCopier::renameNoReplace(w.temporary, w.folder + '/' + finalName);
    if (err != EEXIST) break;
  }
  if (err != 0)
    return discard(w, errnoText("cannot rename the copy into place", err), FileCopier::Fault::CopyNotWritten, err);
  FileCopier::syncFolder(w.folder);
  w.result.ok = true;
  w.result.target = w.folder + '/' + finalName;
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

QString FileCopier::temporaryName(const QString& name) {
  // Named after a digest of the name: two copies in flight under one name
  // share it (and wait for each other), a part left by an interrupted copy is
  // replaced by the next copy of that name.
  const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha1).toHex().left(16);
  return "." + QString::fromLatin1(digest) + ".kestrani-part";
}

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
  Written w = writeCopy(0, Job{source, folder, name}, progress);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  finishCopy(w, buffer.get());
  return w.result;
}

void FileCopier::copyAll(const std::vector<Job>& jobs, const JobProgress& progress, const JobDone& done) {
  if (jobs.empty()) return;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Written> toFinish, finished;
  std::size_t reported = 0;  // results handed to done so far
  bool closing = false;

  // Part of the copy's own pipeline, like the reader: a thread of its own.
  std::thread finisher([&] {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return closing || !toFinish.empty(); });
      if (toFinish.empty()) return;
      Written w = std::move(toFinish.front());
      toFinish.pop_front();
      lock.unlock();
      finishCopy(w, buffer.get());
      lock.lock();
      finished.push_back(std::move(w));
      wake.notify_all();
    }
  });

  // Hands finished results to done, in order; waits while until() is false.
  auto report = [&](const std::function<bool()>& until) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      while (!finished.empty()) {
        Written w = std::move(finished.front());
        finished.pop_front();
        lock.unlock();
        if (done) done(w.index, w.result);
        lock.lock();
        ++reported;
      }
      if (until()) return;
      wake.wait(lock);
    }
  };

  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // Two copies in flight never share a temporary name.
    const QString temporary = jobs[i].folder + '/' + temporaryName(jobs[i].name);
    auto clashes = [&] {
      for (std::size_t j = reported; j < i; ++j)
        if (jobs[j].folder + '/' + temporaryName(jobs[j].name) == temporary) return true;
      return false;
    };
    report([&] { return i - reported < kInFlight && !clashes(); });
    Written w = writeCopy(i, jobs[i], [&](std::uint64_t bytes, std::uint64_t total) {
      report([] { return true; });
      if (progress) progress(i, bytes, total, int(i - reported));
    });
    std::lock_guard<std::mutex> lock(mutex);
    toFinish.push_back(std::move(w));
    wake.notify_all();
  }
  report([&] { return reported == jobs.size(); });
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
    wake.notify_all();
  }
  finisher.join();
}
