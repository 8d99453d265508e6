// A file descriptor over a POSIX path: existence, type, streams for reading and writing, removal.
#include "videotools/bd/VDFileDescImplStd.h"

#include <sys/stat.h>
#include <unistd.h>

#include "videotools/bd/VDFileManager.h"
#include "videotools/bd/VDReplacingFileStreamOut.h"

VDFileDescImplStd::VDFileDescImplStd(VDFileManager* fileManager, std::string path)
    : path(std::move(path)), fileManager(fileManager) {}

// The streams close themselves; a close failure has nobody to tell here.
VDFileDescImplStd::~VDFileDescImplStd() = default;

const char* VDFileDescImplStd::getName() {
  // A separator in the last place belongs to the name.
  if (path.size() < 2) return path.c_str();
  const size_t sep = path.find_last_of("/\\", path.size() - 2);
  return sep == std::string::npos ? path.c_str() : path.c_str() + sep + 1;
}

bool VDFileDescImplStd::isDirectory() {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool VDFileDescImplStd::exists() {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool VDFileDescImplStd::remove() {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    VDFileDescPtr self = fileManager->getFile(path.c_str());
    VDFileDescListPtr list = fileManager->listDirectory(self, "*");
    for (auto& entry : list->entries) {
      if (!entry) continue;
      VDFileDescPtr copy(entry->clone());
      copy->remove();
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
  return true;
}

bool VDFileDescImplStd::removeIfExists() {
  struct stat st;
  // A dangling symbolic link exists as far as removing goes.
  if (::lstat(path.c_str(), &st) != 0) return false;
  remove();
  return true;
}

VDFileStream* VDFileDescImplStd::openRead() {
  if (input) input->close();
  input = std::make_unique<VDFileStream>(path.c_str(), false);
  return input.get();
}

VDByteStreamOut* VDFileDescImplStd::openWrite() {
  output = std::make_unique<VDReplacingFileStreamOut>(path.c_str());
  return output.get();
}

VDFileStream* VDFileDescImplStd::openReadWrite() {
  if (input) input->close();
  input = std::make_unique<VDFileStream>(path.c_str(), true);
  return input.get();
}

VDFileDescImpl* VDFileDescImplStd::clone() { return new VDFileDescImplStd(fileManager, path); }
