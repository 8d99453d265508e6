#pragma once

class OrraTask;

enum ProcessType { PROCESS_QTHELPER = 1, PROCESS_WMHELPER = 3 };

// What the task manager needs of the table of helper processes: a connected
// helper per kind, running one task in it, and aborting them all.
class HelperProcesses {
 public:
  virtual ~HelperProcesses() = default;

  // The id of a connected helper of the type; raises OrraException when none can be reached.
  virtual int findProcess(int type) = 0;
  // Sends the task to the helper named by its processId and returns its final
  // status once the reply or a failure has been written into the task.
  virtual int runRemoteTask(OrraTask& task) = 0;
  // Every waiting task ends TASK_ABORTED with "User Abort"; the helpers are told to stop and dropped.
  virtual void abortAll() = 0;
};
