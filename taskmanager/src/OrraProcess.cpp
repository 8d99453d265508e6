// A helper record: finding, launching and connecting one helper executable.
#include "taskmanager/src/OrraProcess.h"

#include <atomic>
#include <cstdio>

#include "taskmanager/src/HelperLaunch.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/ProcessRegistry.h"
#include "videotools/core/Thread.h"

namespace {

// LOCAL_PROCESS_ID stands for this process; helpers count on from it.
std::atomic<int> gNextProcessId{LOCAL_PROCESS_ID};

}  // namespace

int peekNextProcessId() { return gNextProcessId + 1; }

OrraProcess::OrraProcess(ProcessType processType, VDLogger* sink)
    : VDLogging(sink), id(++gNextProcessId), type(processType) {
  ProcessRegistry::Entry entry;
  if (ProcessRegistry::find(type, entry)) {
    path = entry.path;
    port = entry.port;
  } else if (type == PROCESS_QTHELPER) {
    path = executableFolder() + "OrraQTHelper";
    port = kDefaultQTHelperPort;
  } else {
    throw OrraException("No helper registered for the process type");
  }
}

OrraProcess::~OrraProcess() = default;

bool OrraProcess::tryConnect() {
  auto candidate = std::make_unique<OrraProcessClient>(port);
  candidate->connect();
  client = std::move(candidate);
  return true;
}

void OrraProcess::connectOrLaunch(const Launcher& launch) {
  log("Attempting Connection to process on %i", port);
  try {
    tryConnect();
    return;
  } catch (const OrraException& e) {
    log("Connection to process failed on %i - %s", port, e.what());
  } catch (...) {
    log("Connection to process failed on %i", port);
  }

  log("Starting Executable - %s %i", path.c_str(), port);
  char portText[16];
  std::snprintf(portText, sizeof portText, "%i", port);
  if (!launch(path.c_str(), portText)) log("Executable could not be started");
  log("Executable should be started");

  for (int tries = 0; tries < kLaunchTries; ++tries) {
    try {
      tryConnect();
      log("Connected to New Process after %i tries", tries);
      return;
    } catch (...) {
      sleepMs(kTryDelayMs);
    }
  }
  log("Couldn't connect to new process");
  throw OrraException("Error : Couldn't connect to new process");
}

void OrraProcess::abort() {
  if (client) client->abortAll();
}

void OrraProcess::disconnect() {
  if (!client) return;
  client->disconnect();
  client.reset();
}
