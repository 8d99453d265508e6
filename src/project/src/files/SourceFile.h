#pragma once

#include <sys/stat.h>

#include <QString>

// A file of a card or folder being imported, opened for reading exactly as it
// was checked: a symbolic link is refused rather than followed, and only a
// regular file is accepted (a FIFO or a device is never waited on). What is
// read and measured afterwards is the open file, so nothing can be swapped
// in between the check and the copy.
class SourceFile {
 public:
  enum class Fault { None, Link, NotRegular, Unreadable };

  SourceFile() = default;
  // Opens path; see fault() and error() when it fails.
  explicit SourceFile(const QString& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The open file's own status (size, times).
  const struct stat& status() const { return status_; }
  Fault fault() const { return fault_; }
  // The errno of a failed open (ELOOP for a link), 0 otherwise.
  int error() const { return error_; }
  // Gives the descriptor to the caller, who then closes it.
  int release();

 private:
  int fd_ = -1;
  struct stat status_ = {};
  Fault fault_ = Fault::None;
  int error_ = 0;
};
