// The POSIX file manager: names joined under the root, folders made and listed, files and trees copied.
#include "videotools/bd/VDFileManagerStd.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "videotools/bd/BDSystemError.h"
#include "videotools/bd/VDFileDescImplStd.h"
#include "videotools/bd/VDReplacingFileStreamOut.h"
#include "videotools/core/VDException.h"

namespace {

// Only a leading slash counts. Null counts as relative, which lets joinPath pass a null folder
// here.
bool isAbsolute(const char* text) { return text != nullptr && text[0] == '/'; }

// Splits the name on "/" and tests each component for exactly "..". So "a/../b" and "../x" are
// true, while "a..b" and "..." are false. Empty components from "a//b" have length 0 and pass.
bool hasParentStep(const char* name) {
  const char* p = name;
  while (*p) {
    const char* end = std::strchr(p, '/');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// Closes a C stream on every path out of the copy.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

// With a null root, root stays empty, and joinPath then joins only the folder and the name.
VDFileManagerStd::VDFileManagerStd(const char* rootPath) {
  if (rootPath == nullptr) return;
  root = rootPath;
  // Only one trailing slash goes: "/disc/" becomes "/disc", and "/" becomes "", which still joins
  // as "/name".
  if (!root.empty() && root.back() == '/') root.pop_back();
  // Names under a parent descriptor are joined to the parent's path alone,
  // which is absolute only when the root is: a relative root is taken from
  // the current folder now, while it still means what the caller meant.
  if (!root.empty() && !isAbsolute(root.c_str())) {
    std::string current(4096, '\0');
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles from 4096. The
    // last size tried is 2 MiB, since 1 MiB is not yet above the limit. Any other failure leaves
    // root relative.
    while (::getcwd(current.data(), current.size()) == nullptr) {
      if (errno != ERANGE || current.size() > (1u << 20)) return;  // refused by joinPath
      current.resize(current.size() * 2);
    }
    // Trims the zero-filled buffer at the first terminator so the string has the folder's real
    // length before it is joined.
    current.resize(std::strlen(current.c_str()));
    // A current folder of "/" becomes empty, so root "disc" gives "/disc" and not "//disc".
    root = (current == "/" ? "" : current) + "/" + root;
  }
}

// An absolute name is returned as it is, ignoring folder and root. Otherwise root, folder and name
// are joined with single slashes, and root is left out when the folder is absolute. With root
// "/r", folder "BDMV" and name "index.bdmv" the result is "/r/BDMV/index.bdmv"; with folder "/x"
// it is "/x/index.bdmv".
std::string VDFileManagerStd::joinPath(const char* name, const char* folder) const {
  // A null name counts as empty, so the result is just the folder path.
  if (name == nullptr) name = "";
  if (isAbsolute(name)) return name;
  if (hasParentStep(name)) throw VDException("File name leaves the disc tree");
  // A root that is still relative means the constructor could not find the current folder.
  if (!root.empty() && !isAbsolute(root.c_str())) {
    throw VDException(("The disc folder " + root + " is relative and the current folder is unknown").c_str());
  }
  std::string result;
  if (!isAbsolute(folder)) result = root;
  if (folder != nullptr && folder[0] != '\0') {
    if (!result.empty()) result += '/';
    result += folder;
  }
  if (name[0] != '\0') {
    if (!result.empty()) result += '/';
    result += name;
  }
  return result;
}

VDFileDescPtr VDFileManagerStd::getFile(const char* name) {
  return std::make_unique<VDFileDescImplStd>(this, joinPath(name, nullptr));
}

VDFileDescPtr VDFileManagerStd::getFile(const char* name, const char* folder) {
  return std::make_unique<VDFileDescImplStd>(this, joinPath(name, folder));
}

VDFileDescPtr VDFileManagerStd::getFile(const char* name, const VDFileDescPtr& parent) {
  // The parent's path already holds the root when it is absolute, so the root is not added twice.
  return std::make_unique<VDFileDescImplStd>(this, joinPath(name, parent->getPath()));
}

VDFileDescListPtr VDFileManagerStd::listDirectory(const VDFileDescPtr& folder, const char*) {
  const std::string folderPath = folder->getPath();
  DIR* dir = ::opendir(folderPath.c_str());
  // errno is read straight after opendir, before any other call can change it.
  if (dir == nullptr) throw VDException(bdfile::failureText("Unable to read directory", folderPath, errno).c_str());
  auto list = std::make_unique<VDFileDescListImpl>();
  // joinPath may throw. The handler closes the directory stream before rethrowing, so the handle
  // is released on every way out.
  try {
    while (struct dirent* entry = ::readdir(dir)) {
      const char* n = entry->d_name;
      if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
      // Entry names never contain "/", and "." and ".." were skipped above, so the ".." check in
      // joinPath passes for each entry.
      list->entries.push_back(std::make_unique<VDFileDescImplStd>(this, joinPath(n, folderPath.c_str())));
    }
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
  return list;
}

VDFileDescPtr VDFileManagerStd::createDirectory(std::string path) {
  // The mode is reduced by the process umask. An existing folder also fails with EEXIST, so
  // copyTree checks exists() first.
  if (::mkdir(path.c_str(), 0777) != 0) {
    switch (errno) {
      case EACCES:
        throw VDException("Write permission is denied for the parent directory in which the new directory is to be added.");
      case EEXIST:
        throw VDException("A file named filename already exists.");
      case ENOSPC:
        throw VDException("The file system doesn't have enough room to create the new directory.");
      case EROFS:
        throw VDException("The parent directory of the directory being created is on a read-only file system and cannot be modified.");
      default:
        throw VDException(bdfile::failureText("Error Creating Directory", path, errno).c_str());
    }
  }
  // The path is taken by value, so it is moved into the descriptor rather than copied again.
  return std::make_unique<VDFileDescImplStd>(this, std::move(path));
}

VDFileDescPtr VDFileManagerStd::makeDirectory(const char* name) {
  return createDirectory(joinPath(name, nullptr));
}

VDFileDescPtr VDFileManagerStd::makeDirectory(const char* name, const VDFileDescPtr& parent) {
  return createDirectory(joinPath(name, parent->getPath()));
}

void VDFileManagerStd::copyFileContents(const char* source, const char* destination) {
  // The FilePtr closes the source on every exit, including exceptions thrown below.
  FilePtr in(std::fopen(source, "rb"));
  if (!in) throw VDException(bdfile::failureText("Unable to open file to copy", source, errno).c_str());
  // Until close succeeds the data sits in a temporary file. An exception before that lets the
  // stream's destructor discard it, so the destination keeps its old contents.
  VDReplacingFileStreamOut out(destination);
  try {
    out.open();
  } catch (const VDException&) {
    // lastError holds the number that open stored before raising.
    throw VDException(bdfile::failureText("Unable to open file to copy to", destination, out.lastError()).c_str());
  }
  unsigned char buffer[kCopyChunk];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof(buffer), in.get());
    // fread returns 0 both at end of file and on error; ferror below tells the two apart.
    if (got < 1) break;
    out.writeBytes(static_cast<int>(got), buffer);
  }
  if (std::ferror(in.get())) throw VDException(bdfile::failureText("Unable to read file to copy", source, errno).c_str());
  // Only close renames the temporary file into place.
  out.close();
}

void VDFileManagerStd::copyFile(const char* source, const VDFileDescPtr& destination, bool move) {
  const char* target = destination->getPath();
  if (move) {
    // On one file system a rename is enough. EXDEV means the two paths are on different file
    // systems, and only that case falls back to copy and unlink.
    if (::rename(source, target) == 0) return;
    const int reason = errno;
    const std::string paths = std::string(source) + " to " + target;
    if (reason != EXDEV) throw VDException(bdfile::failureText("Unable to move file", paths, reason).c_str());
    copyFileContents(source, target);
    // If the unlink fails, the destination is already complete and the source still exists.
    if (::unlink(source) != 0) throw VDException(bdfile::failureText("Unable to move file", paths, errno).c_str());
    return;
  }
  copyFileContents(source, target);
}

void VDFileManagerStd::copy(const VDFileDescPtr& source, const VDFileDescPtr& destination) {
  copyTree(source, destination, 0);
}

void VDFileManagerStd::copyTree(const VDFileDescPtr& source, const VDFileDescPtr& destination, int depth) {
  struct stat st;
  // A linked folder is not descended into: a link loop would never end.
  const bool folder = ::lstat(source->getPath(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!folder) {
    copyFile(source->getPath(), destination, false);
    return;
  }
  // depth starts at 0 in copy, so at most 64 nested folder levels are copied.
  if (depth >= kMaxCopyDepth) throw VDException("Folder tree too deep to copy");
  // The folder is created only when missing, so an existing folder is merged into rather than
  // refused with EEXIST.
  if (!destination->exists()) createDirectory(destination->getPath());
  if (!destination->isDirectory()) throw VDException("Can't copy directory to a file");
  VDFileDescListPtr list = listDirectory(source, "*");
  for (auto& entry : list->entries) {
    // Each entry is recursed on through its own clone; the destination child takes the entry's
    // name.
    VDFileDescPtr from(entry->clone());
    VDFileDescPtr to = getFile(from->getName(), destination);
    copyTree(from, to, depth + 1);
  }
}
