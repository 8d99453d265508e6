#pragma once

#include <string>

#include "taskmanager/src/TaskManager.h"

// The work of each task type. Each body reads its inputs from the task's
// parameters, leaves its results there, stores its final status in the task
// and returns it; every failure becomes TASK_FAILED with an error text.

// Size of the "__videoinfo" block: the media information record and 16 spare bytes.
constexpr int kVideoInfoBlockSize = 2328;
// Longest file name a helper's video-information request carries.
constexpr size_t kMaxRemoteFileName = 255;

// ".mts" or ".m2ts" at the end of a name of at least 5 bytes, in any case.
bool isAvchdFile(const std::string& fileName);

// The in-process work of a file the toolkit reads: what the bodies run for
// AVCHD clips, and the helper for QuickTime/MP4 movies.
int filmstripInProcess(OrraTask& task);
int videoInfoInProcess(OrraTask& task);

int taskThumbnail(OrraTask& task);
int taskFilmstrip(TaskManager& manager, OrraTask& task);
int taskVideoInfo(TaskManager& manager, OrraTask& task);
int taskMovieExport(TaskManager& manager, OrraTask& task);
int taskExportWM(TaskManager& manager, OrraTask& task);

// The body a new manager runs for the type; empty outside 1 to 6.
TaskBody defaultTaskBody(int type);
