// The work a helper does for each request type.
#include "taskmanager/helper/HelperWork.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "taskmanager/helper/AvMovieReader.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/TaskBodies.h"
#include "videotools/api/VDFactory.h"
#include "videotools/api/VDThumbnailH264.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"

namespace {

// Links among more image names than this are not looked for.
constexpr int kMaxCheckedImages = 1000;

// Records the text and the failed status in the task, then returns that status so that callers can
// end with a single `return fail(...)`.
int fail(OrraTask& task, const std::string& text) {
  task.setError(text);
  task.status = TASK_FAILED;
  return TASK_FAILED;
}

// Any container kind that getFileType recognises goes to the in-process toolkit path, and only
// VDContainerTypeOther falls through to libavformat.
bool toolkitReads(const std::string& fileName) { return getFileType(fileName.c_str()) != VDContainerTypeOther; }

int videoInfo(OrraTask& task) {
  std::string fileName = task.withParams([](const OrraTaskParams& p) { return p.getString("__filename"); });
  if (toolkitReads(fileName)) return videoInfoInProcess(task);
  try {
    AvMovieReader movie(fileName.c_str(), task.getLogger());
    VDVideoInfo info;
    movie.readInfo(info);
    // Zero-filled so that every byte past the copied record is zero in the fixed-size block stored
    // as "__videoinfo".
    unsigned char block[kVideoInfoBlockSize] = {};
    std::memcpy(block, &info, sizeof info);
    task.withParams([&](OrraTaskParams& p) { p.setStructure("__videoinfo", kVideoInfoBlockSize, block); });
  } catch (const VDException& e) {
    return fail(task, e.getText());
  }
  task.status = TASK_FINISHED;
  return TASK_FINISHED;
}

// The images go into the folder the name gives and nowhere else: a full name
// without "." or ".." components, whose image files are not links.
bool imageNameAcceptable(const std::string& name, int interval, int count) {
  // The name must be absolute, non-empty and must not end in '/', so its last component is never
  // empty.
  if (name.empty() || name.front() != '/' || name.back() == '/') return false;
  size_t start = 1;
  // Walks the components from just past the leading slash: for "/a/../b" the parts are "a", "..",
  // "b", and ".." rejects the name. Empty parts from "//" pass, and the loop ends once start
  // passes the end.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  // With interval 0 only the name itself is one image file. Otherwise the count is clamped to
  // 1..1000, so a count of 0 checks one image and a count of 5000 checks 1000.
  const int images = interval == 0 ? 1 : std::min(std::max(count, 1), kMaxCheckedImages);
  for (int i = 1; i <= images; ++i) {
    for (bool padded : {false, true}) {
      const std::string file = interval == 0 ? name : VDThumbnailH264::imageName(name, i, padded);
      struct stat st;
      // lstat does not follow the link, so a link is caught even when its target is missing. A
      // file that does not exist yet passes.
      if (lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    }
  }
  return true;
}

int filmstrip(OrraTask& task) {
  struct Place {
    std::string fileName, imageName;
    int interval, count;
  };
  Place place = task.withParams([](const OrraTaskParams& p) {
    return Place{p.getString("__filename"), p.getString("__imagename"), p.getInt("__interval"), p.getInt("__count")};
  });
  // Checked before the path is chosen, so the in-process toolkit path gets the same protection as
  // libavformat.
  if (!imageNameAcceptable(place.imageName, place.interval, place.count)) return fail(task, "Illegal image name");
  const std::string& fileName = place.fileName;
  if (toolkitReads(fileName)) return filmstripInProcess(task);
  struct Request {
    std::string imageName;
    int width, height, interval, count;
  };
  Request r = task.withParams([](const OrraTaskParams& p) {
    return Request{p.getString("__imagename"), p.getInt("__width"), p.getInt("__height"), p.getInt("__interval"),
                   p.getInt("__count")};
  });
  try {
    AvMovieReader movie(fileName.c_str(), task.getLogger());
    // The number of images actually written is handed back as "__imagecount", and it may differ
    // from the requested count.
    int written = movie.writeImages(r.imageName.c_str(), r.width, r.height, r.interval, r.count);
    task.withParams([&](OrraTaskParams& p) { p.setInt("__imagecount", written); });
  } catch (const VDException& e) {
    return fail(task, e.getText());
  }
  task.status = TASK_FINISHED;
  return TASK_FINISHED;
}

}  // namespace

int runHelperTask(OrraTask& task) {
  switch (task.type) {
    case TASK_VIDEOINFO:
      return videoInfo(task);
    case TASK_FILMSTRIP:
      return filmstrip(task);
    case TASK_MOVIEEXPORT:
      // The helper refuses movie export outright, and any unlisted type fails the same way with
      // its own text.
      return fail(task, "Movie export is not available");
    default:
      return fail(task, "Unknown Task Type");
  }
}
