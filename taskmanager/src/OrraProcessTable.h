#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "taskmanager/src/HelperProcesses.h"
#include "taskmanager/src/OrraProcess.h"
#include "videotools/core/VDLogging.h"

// The live helper of each kind: connected, created or launched on demand, and
// the channel through which a task runs in one.
class OrraProcessTable : public HelperProcesses, public VDLogging {
 public:
  // logger is the task manager's; launch starts an executable (launchHelper unless given).
  explicit OrraProcessTable(VDLogger* logger, OrraProcess::Launcher launch = nullptr);
  ~OrraProcessTable() override;

  // processLock is held throughout, launch and tries included, so two workers never launch two helpers.
  int findProcess(int type) override;
  // The lock is held only while sending: several tasks wait on one helper at once.
  int runRemoteTask(OrraTask& task) override;
  void abortAll() override;

  size_t processCount();

 private:
  std::mutex processLock;
  std::map<int, std::unique_ptr<OrraProcess>> processes;
  std::map<int, int> processByType;
  // The helper this table launched for each type, kept while it runs.
  std::map<int, std::unique_ptr<HelperChild>> children;
  OrraProcess::Launcher launch;
};
