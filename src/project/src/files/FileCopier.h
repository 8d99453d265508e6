#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// Copies files so that nothing is lost: the bytes go to a hidden temporary
// name in the target folder, are read back and compared with the source's
// block by block, flushed to the disk, and only then renamed into place,
// never over an existing file. A failed copy leaves no file behind and never
// touches the source.
class FileCopier {
 public:
  // Bytes of this file written so far and its size; called per block.
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

  // What a failed copy failed on.
  enum class Fault {
    None,
    Link,            // the source is a symbolic link (never followed)
    NotRegular,      // the source is no regular file
    SourceUnreadable,
    SourceChanged,   // its size changed while it was copied
    CopyNotWritten,  // writing, checking or renaming the copy failed
  };

  struct Result {
    bool ok = false;
    QString target;  // the path the copy took
    QString error;   // why it failed
    Fault fault = Fault::None;
    int errorNumber = 0;     // the errno behind the fault, when there was one
    std::uint64_t size = 0;  // the bytes of the opened source, as copied
  };

  // Copies source into folder under name, or under the first free variant of
  // it (name_2.ext, name_3.ext ...). The copy keeps the source's
  // modification time.
  static Result copyInto(const QString& source, const QString& folder, const QString& name,
                         const Progress& progress = nullptr);

  struct Job {
    QString source;
    QString folder;
    QString name;
  };
  // Per block of job index; ahead counts the earlier jobs whose copies are
  // written but not yet reported (still being flushed and checked).
  using JobProgress = std::function<void(std::size_t index, std::uint64_t done, std::uint64_t total, int ahead)>;
  using JobDone = std::function<void(std::size_t index, const Result& result)>;
  // Copies each job as copyInto does, flushing and checking one copy on a
  // worker thread while the next is written. Both callbacks run on the
  // calling thread, and results come in the order of the jobs.
  static void copyAll(const std::vector<Job>& jobs, const JobProgress& progress, const JobDone& done);

  // Moves a finished temporary file to target unless target exists.
  // Answers 0 or the errno.
  static int renameNoReplace(const QString& from, const QString& to);
  // The first of name, name_2.ext, name_3.ext ... that does not exist in folder.
  static QString uniqueName(const QString& folder, const QString& name);
  // The hidden name a file is written under until it is complete: short and
  // of fixed length whatever the name, so it always fits where the name does.
  static QString temporaryName(const QString& name);
  static bool isTemporaryName(const QString& name);
  // Bytes an unprivileged writer may still use on the file system of path;
  // 0 when it cannot be asked.
  static std::uint64_t freeSpace(const QString& path);
  // Flushes a folder's entries (a rename is durable once its folder is).
  static bool syncFolder(const QString& folder);
};
