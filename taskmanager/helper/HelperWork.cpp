// The work a helper does for each request type.
#include "taskmanager/helper/HelperWork.h"

#include <cstring>
#include <string>

#include "taskmanager/helper/AvMovieReader.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/TaskBodies.h"
#include "videotools/api/VDFactory.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"

namespace {

int fail(OrraTask& task, const std::string& text) {
  task.setError(text);
  task.status = TASK_FAILED;
  return TASK_FAILED;
}

bool toolkitReads(const std::string& fileName) { return getFileType(fileName.c_str()) != VDContainerTypeOther; }

int videoInfo(OrraTask& task) {
  std::string fileName = task.withParams([](const OrraTaskParams& p) { return p.getString("__filename"); });
  if (toolkitReads(fileName)) return videoInfoInProcess(task);
  try {
    AvMovieReader movie(fileName.c_str(), task.getLogger());
    VDVideoInfo info;
    movie.readInfo(info);
    unsigned char block[kVideoInfoBlockSize] = {};
    std::memcpy(block, &info, sizeof info);
    task.withParams([&](OrraTaskParams& p) { p.setStructure("__videoinfo", kVideoInfoBlockSize, block); });
  } catch (const VDException& e) {
    return fail(task, e.getText());
  }
  task.status = TASK_FINISHED;
  return TASK_FINISHED;
}

int filmstrip(OrraTask& task) {
  std::string fileName = task.withParams([](const OrraTaskParams& p) { return p.getString("__filename"); });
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
      return fail(task, "Movie export is not available");
    default:
      return fail(task, "Unknown Task Type");
  }
}
