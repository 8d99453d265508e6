// The journal of a disc tree swap: written and synced before the renames, marked as they are done, read back after a kill.
#include "videotools/bd/BDSwapJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "videotools/bd/BDFileBlocks.h"
#include "videotools/bd/BDSystemError.h"
#include "videotools/bd/VDReplacingFileStreamOut.h"
#include "videotools/core/VDException.h"

namespace {

constexpr const char* kHeader = "disc tree swap 1\n";

// A name is "<length> <bytes>\n": any byte may appear in a folder entry.
void putName(std::string& out, const std::string& name) {
  out += std::to_string(name.size());
  out += ' ';
  out += name;
  out += '\n';
}

bool getNumber(const std::string& in, size_t& at, size_t limit, size_t& value) {
  value = 0;
  const size_t start = at;
  while (at < in.size() && in[at] >= '0' && in[at] <= '9' && at - start < 9) {
    value = value * 10 + static_cast<size_t>(in[at] - '0');
    ++at;
  }
  return at > start && value <= limit;
}

bool getName(const std::string& in, size_t& at, size_t limit, std::string& name) {
  size_t length = 0;
  if (!getNumber(in, at, limit, length) || at >= in.size() || in[at] != ' ') return false;
  ++at;
  if (in.size() - at < length + 1 || in[at + length] != '\n') return false;
  name.assign(in, at, length);
  at += length + 1;
  return true;
}

// Relative, without "." or ".." steps or empty ones, and under one of the folders.
bool isTreeName(const std::string& name, const std::vector<std::string>& folders) {
  if (name.empty() || name.front() == '/' || name.back() == '/' || name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  const std::string first = name.substr(0, name.find('/'));
  for (const std::string& folder : folders) {
    if (first == folder) return true;
  }
  return false;
}

}  // namespace

void (*BDSwapJournal::syncHook)(bool) = nullptr;

BDSwapJournal::BDSwapJournal(std::string file) : path(std::move(file)) {}

bool BDSwapJournal::exists() const { return bdfile::isPresent(path); }

void BDSwapJournal::damaged() const { throw VDException(("Damaged disc tree journal " + path).c_str()); }

void BDSwapJournal::syncFolder() const {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw VDException(bdfile::failureText("Can't write to file", path, errno).c_str());
  const bool synced = ::fsync(fd) == 0;
  const int reason = errno;
  ::close(fd);
  // Folders of some file systems cannot be synced; the rename stands anyway.
  if (!synced && reason != EINVAL) throw VDException(bdfile::failureText("Can't write to file", path, reason).c_str());
  if (syncHook != nullptr) syncHook(false);
}

void BDSwapJournal::syncFileSystem() const {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw VDException(bdfile::failureText("Can't write to file", path, errno).c_str());
  const bool synced = ::syncfs(fd) == 0;
  const int reason = errno;
  ::close(fd);
  if (!synced) throw VDException(bdfile::failureText("Can't write to file", path, reason).c_str());
  if (syncHook != nullptr) syncHook(true);
}

void BDSwapJournal::create(const std::vector<Step>& list) {
  // What the steps will rename must be on the disc before they are.
  syncFileSystem();
  std::string text = kHeader;
  text += std::to_string(list.size()) + "\n";
  for (const Step& step : list) {
    putName(text, step.first);
    putName(text, step.second);
  }
  text += "end\n";
  VDReplacingFileStreamOut out(path.c_str(), true);
  out.open();
  out.writeBytes(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()));
  out.close();
  syncFolder();
  steps = list;
  done = 0;
  undoing = false;
  undone = 0;
}

void BDSwapJournal::load(const std::vector<std::string>& folders) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw VDException(bdfile::failureText("Unable to read file", path, errno).c_str());
  std::string in;
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int reason = errno;
      ::close(fd);
      throw VDException(bdfile::failureText("Unable to read file", path, reason).c_str());
    }
    if (got == 0) break;
    in.append(chunk, static_cast<size_t>(got));
    if (in.size() > kMaxBytes) {
      ::close(fd);
      damaged();
    }
  }
  ::close(fd);

  const std::string header = kHeader;
  if (in.compare(0, header.size(), header) != 0) damaged();
  size_t at = header.size();
  size_t count = 0;
  // Each step takes at least eight bytes: the count cannot outrun the file.
  if (!getNumber(in, at, in.size() / 8, count) || at >= in.size() || in[at] != '\n') damaged();
  ++at;
  std::vector<Step> read;
  read.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Step step;
    if (!getName(in, at, kMaxName, step.first) || !getName(in, at, kMaxName, step.second)) damaged();
    if (!isTreeName(step.first, folders) || !isTreeName(step.second, folders)) damaged();
    read.push_back(std::move(step));
  }
  if (in.compare(at, 4, "end\n") != 0) damaged();
  at += 4;
  size_t marks = 0;
  size_t takenBack = 0;
  bool back = false;
  for (; at < in.size(); ++at) {
    if (in[at] == '+' && !back) {
      ++marks;
    } else if (in[at] == '!' && !back) {
      back = true;
    } else if (in[at] == '-' && back) {
      ++takenBack;
    } else {
      damaged();
    }
  }
  // Undoing looks at the step after the last done one too.
  if (marks > read.size() || takenBack > marks + 1) damaged();
  steps = std::move(read);
  done = marks;
  undoing = back;
  undone = takenBack;
}

void BDSwapJournal::append(char mark) {
  // A power loss may keep any of the writes since the last sync, in any
  // order: the rename this mark records goes to the disc first, and the mark
  // before the caller's next rename.
  syncFileSystem();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw VDException(bdfile::failureText("Can't write to file", path, errno).c_str());
  ssize_t wrote;
  do {
    wrote = ::write(fd, &mark, 1);
  } while (wrote < 0 && errno == EINTR);
  int reason = wrote == 1 ? 0 : wrote < 0 ? errno : ENOSPC;
  if (reason == 0 && ::fsync(fd) != 0) reason = errno;
  if (::close(fd) != 0 && reason == 0) reason = errno;
  if (reason != 0) throw VDException(bdfile::failureText("Can't write to file", path, reason).c_str());
  if (syncHook != nullptr) syncHook(false);
  if (mark == '+') ++done;
  if (mark == '!') undoing = true;
  if (mark == '-') ++undone;
}

void BDSwapJournal::remove() {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw VDException(bdfile::failureText("Unable to remove file", path, errno).c_str());
  }
}
