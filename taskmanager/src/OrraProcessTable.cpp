// The task manager's table of helper processes: finding, running in and aborting helpers.
#include "taskmanager/src/OrraProcessTable.h"

#include "taskmanager/src/HelperLaunch.h"
#include "taskmanager/src/HelperLimits.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/ProcessTaskQueue.h"

namespace {

constexpr int kReplyPollMs = 50;

}  // namespace

OrraProcessTable::OrraProcessTable(VDLogger* sink, OrraProcess::Launcher launcher)
    : VDLogging(sink), launch(launcher ? std::move(launcher) : OrraProcess::Launcher(launchHelper)) {}

OrraProcessTable::~OrraProcessTable() {
  // Connections first, then the helpers this table started.
  processes.clear();
  children.clear();
}

int OrraProcessTable::findProcess(int type) {
  if (type != PROCESS_QTHELPER && type != PROCESS_WMHELPER) {
    throw OrraException("The Process Type is not implemented");
  }
  std::lock_guard<std::mutex> hold(processLock);
  auto known = processByType.find(type);
  if (known != processByType.end()) {
    auto it = processes.find(known->second);
    OrraProcessClient* client = it != processes.end() ? it->second->getClient() : nullptr;
    // A connection idle this long is about to be closed by the helper: a new one is made instead.
    if (client && client->isConnected() && !client->hasTimedOut() &&
        !client->idleLongerThan(helperlimits::kClientIdleConnectionMs)) {
      return it->first;
    }
    // One of ours that stopped answering is ended, so the next is launched anew.
    if (client && client->hasTimedOut()) children.erase(type);
    if (it != processes.end()) processes.erase(it);
    processByType.erase(known);
  }
  try {
    auto process = std::make_unique<OrraProcess>(static_cast<ProcessType>(type), getLogger());
    process->connectOrLaunch(launch, children[type]);
    int id = process->getId();
    processes[id] = std::move(process);
    processByType[type] = id;
    return id;
  } catch (const OrraException&) {
    throw;
  } catch (...) {
    throw OrraException("Unknown Exception in finding process");
  }
}

int OrraProcessTable::runRemoteTask(OrraTask& task) {
  if (task.processId == LOCAL_PROCESS_ID) throw OrraException("Cannot call remote task on the local process");
  ProcessTaskQueue reply;
  {
    std::lock_guard<std::mutex> hold(processLock);
    auto it = processes.find(task.processId);
    // Aborted and dropped since the helper was found.
    if (it == processes.end() || !it->second->getClient()) {
      throw OrraException("Helper process is no longer available");
    }
    it->second->getClient()->sendTask(ProcessTask{&task, &reply});
  }
  ProcessTask answered;
  while (!reply.waitPop(answered, kReplyPollMs)) {
  }
  return task.status;
}

void OrraProcessTable::abortAll() {
  std::lock_guard<std::mutex> hold(processLock);
  for (auto& [id, process] : processes) {
    process->abort();
    process.reset();
  }
  processes.clear();
  processByType.clear();
  // Told to stop: the ones this table started are ended now, so none is found half-way out.
  children.clear();
}

size_t OrraProcessTable::processCount() {
  std::lock_guard<std::mutex> hold(processLock);
  return processes.size();
}
