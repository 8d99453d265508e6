#pragma once

class OrraTask;

// Runs one request in the helper: video information and filmstrips of
// QuickTime/MP4 movies through the toolkit, of other movie kinds through
// libavformat. Leaves the results and the final status in the task and returns the status.
int runHelperTask(OrraTask& task);
