// Copies that are flushed, verified and renamed into place, or leave nothing behind.
#include "src/project/src/files/FileCopier.h"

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
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <mutex>
#include <thread>

#include "src/project/src/files/SourceFile.h"

namespace {

// Blocks small enough to stay in the processor's cache between the copy and
// the read-back that checks it.
constexpr std::size_t kBlock = 512u << 10;
// Blocks read ahead of the one being written.
constexpr std::size_t kSlots = 4;
// Progress is reported per this many bytes: a 4 GB clip moves every few
// milliseconds without flooding the window with notifications.
constexpr std::uint64_t kProgressStep = 4u << 20;
// Copies written but not yet flushed and reported.
constexpr std::size_t kInFlight = 2;
// Write-back of the copy is started every this many bytes, so the disk
// writes while the copy goes on and the flush at the end has little left.
constexpr std::uint64_t kWriteBackWindow = 16u << 20;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct FreeBuffer {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], FreeBuffer>;

// Page-aligned, so the kernel copies whole pages to and from it.
Buffer newBuffer() {
  auto* p = static_cast<unsigned char*>(std::aligned_alloc(4096, kBlock));
  if (!p) throw std::bad_alloc();
  return Buffer(p);
}

QString errnoText(const char* what, int err) { return QString("%1: %2").arg(what, QString::fromLocal8Bit(strerror(err))); }

// Reads size bytes at offset, fewer only at the end of the file; -1 and err
// on failure.
ssize_t preadFull(int fd, unsigned char* data, std::size_t size, std::uint64_t offset, int* err) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, data + got, size - got, off_t(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return -1;
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  return ssize_t(got);
}

bool pwriteAll(int fd, const unsigned char* data, std::size_t size, std::uint64_t offset, int* err) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, off_t(offset));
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
    offset += std::uint64_t(n);
  }
  return true;
}

// A copy whose bytes are all written to its temporary name and checked (or
// that has already failed), waiting to be flushed and renamed into place.
struct Written {
  std::size_t index = 0;
  FileCopier::Result result;
  int fd = -1;
  QString folder;
  QString name;
  QString temporary;
  std::uint64_t size = 0;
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

// Source blocks passed from the thread that reads them to the one that
// writes and checks them: reading the next blocks overlaps writing this one.
class BlockRing {
 public:
  BlockRing() {
    for (auto& slot : slots_) slot = newBuffer();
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
  Buffer slots_[kSlots];
  std::size_t sizes_[kSlots] = {};
  std::uint64_t filled_ = 0, drained_ = 0;
  bool ended_ = false, stopped_ = false;
  int error_ = 0;
};

// Copies one file block by block. Each block is read back from the copy as
// soon as it is written, while it is still in the processor's cache, and
// compared byte for byte with what was read from the source: the file then
// holds at every offset the bytes read. The read-back comes from the page
// cache that holds the copy; that the disk keeps them is what the fsync
// before the rename promises. Reading the copy from the disk instead (direct
// I/O, or dropping its pages first) would double the I/O of the copy to
// catch what the fsync already answers for.
class BlockCopier {
 public:
  BlockCopier(int in, int out, std::uint64_t size, const std::function<void(std::uint64_t, std::uint64_t)>& progress)
      : in_(in), out_(out), size_(size), progress_(progress), copy_(newBuffer()) {}

  // Copies the whole source; on failure sets what failed.
  bool run() {
    if (progress_) progress_(0, size_);
    // Where the file system copies for us (the same file system), the bytes
    // never pass through this process; the check reads both sides back.
    if (!copyInKernel() && failure_.isEmpty()) copyThroughBuffers();
    if (!failure_.isEmpty()) return false;
    // A source that grew while it was copied is no longer the file measured.
    unsigned char probe;
    int err = 0;
    ssize_t more = preadFull(in_, &probe, 1, size_, &err);
    if (more < 0) return fail(errnoText("cannot read the source", err), FileCopier::Fault::SourceUnreadable, err);
    if (more > 0) return fail("the source changed size while it was copied", FileCopier::Fault::SourceChanged);
    return true;
  }

  const QString& failure() const { return failure_; }
  FileCopier::Fault fault() const { return fault_; }
  int errorNumber() const { return errno_; }

 private:
  bool fail(const QString& why, FileCopier::Fault fault, int err = 0) {
    failure_ = why;
    fault_ = fault;
    errno_ = err;
    return false;
  }

  // Counts a written and checked block; starts its write-back now and then.
  void advance(std::size_t n) {
    done_ += n;
    if (done_ - started_ >= kWriteBackWindow) {
      // Errors here surface again at fsync, which decides.
      ::sync_file_range(out_, off_t(started_), off_t(done_ - started_), SYNC_FILE_RANGE_WRITE);
      started_ = done_;
    }
    if (progress_ && (done_ - reported_ >= kProgressStep || done_ == size_)) {
      progress_(done_, size_);
      reported_ = done_;
    }
  }

  // Compares the n bytes of the copy at offset with expected.
  bool check(const unsigned char* expected, std::size_t n, std::uint64_t offset) {
    int err = 0;
    ssize_t got = preadFull(out_, copy_.get(), n, offset, &err);
    if (got < 0) return fail(errnoText("cannot read the copy back", err), FileCopier::Fault::CopyNotWritten, err);
    if (std::size_t(got) != n || std::memcmp(copy_.get(), expected, n) != 0)
      return fail("the copy differs from the source", FileCopier::Fault::CopyNotWritten);
    return true;
  }

  // Answers false, without a failure, where the file systems cannot copy
  // between themselves (or stop doing so): the copy goes on through buffers
  // from where it stands, and they tell which side failed.
  bool copyInKernel() {
    Buffer source = newBuffer();
    while (done_ < size_) {
      off_t from = off_t(done_), to = off_t(done_);
      ssize_t n = ::copy_file_range(in_, &from, out_, &to, std::size_t(std::min<std::uint64_t>(kBlock, size_ - done_)), 0);
      if (n <= 0) return false;
      int err = 0;
      ssize_t got = preadFull(in_, source.get(), std::size_t(n), done_, &err);
      if (got < 0) return fail(errnoText("cannot read the source", err), FileCopier::Fault::SourceUnreadable, err);
      if (got != n) return fail("the source changed size while it was copied", FileCopier::Fault::SourceChanged);
      if (!check(source.get(), std::size_t(n), done_)) return false;
      advance(std::size_t(n));
    }
    return true;
  }

  // Reads the source on a thread of the copy, a ring of blocks ahead, and
  // writes and checks each block on this one (which also reports progress).
  // The copy's own I/O pipeline keeps a thread of its own, not the shared
  // pool: it lives exactly as long as this copy and the writer waits on it.
  void copyThroughBuffers() {
    BlockRing ring;
    std::thread reader([&ring, fd = in_, at = done_, size = size_]() mutable {
      while (at < size) {
        unsigned char* slot = ring.freeSlot();
        if (!slot) return;
        int err = 0;
        ssize_t n = preadFull(fd, slot, std::size_t(std::min<std::uint64_t>(kBlock, size - at)), at, &err);
        if (n <= 0) return ring.end(n < 0 ? err : 0);
        at += std::uint64_t(n);
        ring.fill(std::size_t(n));
      }
      ring.end(0);
    });
    for (;;) {
      std::size_t n = 0;
      int err = 0;
      const unsigned char* block = ring.nextFull(&n, &err);
      if (!block) {
        if (err != 0) fail(errnoText("cannot read the source", err), FileCopier::Fault::SourceUnreadable, err);
        else if (done_ != size_) fail("the source changed size while it was copied", FileCopier::Fault::SourceChanged);
        break;
      }
      if (!pwriteAll(out_, block, n, done_, &err)) {
        fail(errnoText("cannot write the copy", err), FileCopier::Fault::CopyNotWritten, err);
        break;
      }
      if (!check(block, n, done_)) break;
      ring.drain();
      advance(n);
    }
    ring.stop();
    reader.join();
  }

  const int in_, out_;
  const std::uint64_t size_;
  const std::function<void(std::uint64_t, std::uint64_t)>& progress_;
  Buffer copy_;
  std::uint64_t done_ = 0, started_ = 0, reported_ = 0;
  QString failure_;
  FileCopier::Fault fault_ = FileCopier::Fault::None;
  int errno_ = 0;
};

// Writes and checks the copy under its temporary name (see BlockCopier).
Written writeCopy(std::size_t index, const FileCopier::Job& job,
                  const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  Written w;
  w.index = index;
  w.folder = job.folder;
  w.name = job.name;
  w.temporary = job.folder + '/' + FileCopier::temporaryName(job.name);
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

  BlockCopier copier(in.fd, w.fd, w.size, progress);
  if (!copier.run()) {
    discard(w, copier.failure(), copier.fault(), copier.errorNumber());
    return w;
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(w.fd, times);
  return w;
}

// Flushes the copy, then renames it into place under the first free name.
void finishCopy(Written& w) {
  if (w.fd < 0) return;
  int err = 0;
  if (::fsync(w.fd) != 0) {
    err = errno;
    return discard(w, errnoText("cannot flush the copy", err), FileCopier::Fault::CopyNotWritten, err);
  }
  // Nothing cut the file short after its blocks were checked.
  struct stat st;
  if (::fstat(w.fd, &st) != 0 || std::uint64_t(st.st_size) != w.size)
    return discard(w, "the copy differs from the source");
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
  finishCopy(w);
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
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return closing || !toFinish.empty(); });
      if (toFinish.empty()) return;
      Written w = std::move(toFinish.front());
      toFinish.pop_front();
      lock.unlock();
      finishCopy(w);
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
