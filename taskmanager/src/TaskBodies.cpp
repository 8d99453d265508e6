// The work of each task type, reading and leaving its values in the task's parameters.
#include "taskmanager/src/TaskBodies.h"

#include <cstring>
#include <strings.h>

#include "taskmanager/src/OrraException.h"
#include "videotools/api/VideoReader.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDVideoInfo.h"

// A change in the size of VDVideoInfo stops the build here instead of letting the copy into the
// block run past its end.
static_assert(sizeof(VDVideoInfo) + 16 == kVideoInfoBlockSize);

namespace {

int finish(OrraTask& task, int status) {
  // Stores the status and returns it, so a body can end with return finish(...).
  task.status = status;
  return status;
}

int fail(OrraTask& task, const std::string& text) {
  task.setError(text);
  return finish(task, TASK_FAILED);
}

// Runs work and turns whatever it throws into a failed task.
template <class Work>
int guarded(OrraTask& task, Work&& work) {
  // work's return value is the body's result; each catch stores the exception's text as the error
  // and returns TASK_FAILED.
  try {
    return work();
  } catch (const VDException& e) {
    return fail(task, e.getText());
  } catch (const OrraException& e) {
    return fail(task, e.message());
  } catch (...) {
    return fail(task, "Unknown Exception Caught");
  }
}

struct ImageRequest {
  std::string fileName, imageName;
  // count defaults to 1 and interval to 0, so a thumbnail request asks for one image.
  int width = 0, height = 0, interval = 0, count = 1;
  bool skipDeblock = false;
};

ImageRequest readImageRequest(OrraTask& task, bool filmstrip) {
  // Every value is read in one hold of the task's lock, so a concurrent setter cannot mix old and
  // new values.
  return task.withParams([&](const OrraTaskParams& p) {
    ImageRequest r;
    r.fileName = p.getString("__filename");
    r.imageName = p.getString("__imagename");
    r.width = p.getInt("__width");
    r.height = p.getInt("__height");
    if (filmstrip) {
      r.interval = p.getInt("__interval");
      r.count = p.getInt("__count");
    }
    r.skipDeblock = p.exists("__skipdeblock") && p.getInt("__skipdeblock") != 0;
    return r;
  });
}

int writeImages(OrraTask& task, const ImageRequest& r) {
  VideoReader reader(r.fileName.c_str(), false, task.getLogger());
  if (r.skipDeblock) reader.setSkipDeblock(true);
  // Returns what getThumbnail reports; filmstripInProcess stores it as "__imagecount".
  return reader.getThumbnail(r.imageName.c_str(), r.width, r.height, r.interval, r.count, true);
}

std::string fileNameOf(OrraTask& task) {
  return task.withParams([](const OrraTaskParams& p) { return p.getString("__filename"); });
}

int runRemote(TaskManager& manager, OrraTask& task, int processType) {
  return guarded(task, [&] {
    // findProcess throws for a type it does not serve or when no helper table is set; guarded
    // turns either into a failed task.
    int helper = manager.findProcess(processType);
    // Stored first: runRemoteTask reads processId to refuse the local process.
    task.processId = helper;
    // A zero id means no helper was found, and the task fails without a request being sent.
    if (helper == 0) return finish(task, TASK_FAILED);
    return finish(task, manager.runRemoteTask(task));
  });
}

}  // namespace

bool isAvchdFile(const std::string& name) {
  size_t n = name.size();
  // Under 5 bytes the ".m2ts" offset would fall before the start; "a.mts" (5 bytes) passes while
  // ".mts" alone does not.
  if (n < 5) return false;
  return strcasecmp(name.c_str() + n - 4, ".mts") == 0 || strcasecmp(name.c_str() + n - 5, ".m2ts") == 0;
}

int taskThumbnail(OrraTask& task) {
  return guarded(task, [&] {
    ImageRequest request = readImageRequest(task, false);
    writeImages(task, request);  // a thumbnail that wrote nothing still finishes
    return finish(task, TASK_FINISHED);
  });
}

int taskFilmstrip(TaskManager& manager, OrraTask& task) {
  // Only AVCHD names are read in process; any other name goes to the PROCESS_QTHELPER helper.
  if (!isAvchdFile(fileNameOf(task))) return runRemote(manager, task, PROCESS_QTHELPER);
  return filmstripInProcess(task);
}

int filmstripInProcess(OrraTask& task) {
  return guarded(task, [&] {
    ImageRequest request = readImageRequest(task, true);
    int written = writeImages(task, request);
    // Stored under the task's lock only after the images are written.
    task.withParams([&](OrraTaskParams& p) { p.setInt("__imagecount", written); });
    return finish(task, TASK_FINISHED);
  });
}

int taskVideoInfo(TaskManager& manager, OrraTask& task) {
  std::string fileName = fileNameOf(task);
  if (!isAvchdFile(fileName)) {
    // A cut name would ask the helper about another file.
    if (fileName.size() > kMaxRemoteFileName) return fail(task, "File name too long");
    return runRemote(manager, task, PROCESS_QTHELPER);
  }
  return videoInfoInProcess(task);
}

int videoInfoInProcess(OrraTask& task) {
  std::string fileName = fileNameOf(task);
  return guarded(task, [&] {
    VideoReader reader(fileName.c_str(), false, task.getLogger());
    VDMovieDesc desc;
    reader.readInfo(desc);
    VDVideoInfo info;
    desc.getVideoInfo(info);
    // Zero-initialised, so the 16 spare bytes after the record are zero.
    unsigned char block[kVideoInfoBlockSize] = {};
    std::memcpy(block, &info, sizeof info);
    task.withParams([&](OrraTaskParams& p) { p.setStructure("__videoinfo", kVideoInfoBlockSize, block); });
    return finish(task, TASK_FINISHED);
  });
}

int taskMovieExport(TaskManager& manager, OrraTask& task) { return runRemote(manager, task, PROCESS_QTHELPER); }

int taskExportWM(TaskManager& manager, OrraTask& task) { return runRemote(manager, task, PROCESS_WMHELPER); }

TaskBody defaultTaskBody(int type) {
  switch (type) {
    case TASK_THUMBNAIL:
      // A thumbnail needs no manager, so a lambda adapts taskThumbnail to the TaskBody signature.
      return [](TaskManager&, OrraTask& task) { return taskThumbnail(task); };
    case TASK_FILMSTRIP:
      return taskFilmstrip;
    case TASK_VIDEOINFO:
      return taskVideoInfo;
    case TASK_MOVIEEXPORT:
      return taskMovieExport;
    case TASK_EXPORTWM:
    // Both export types share one body and one helper type.
    case TASK_EXPORTWM2:
      return taskExportWM;
    default:
      // An empty body makes executeTask fail the task with "Unknown Task Type".
      return {};
  }
}
