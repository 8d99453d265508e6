// A helper record: finding, launching and connecting one helper executable.
#include "taskmanager/src/OrraProcess.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "taskmanager/src/HelperLaunch.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/ProcessRegistry.h"

namespace {

// LOCAL_PROCESS_ID stands for this process; helpers count on from it.
std::atomic<int> gNextProcessId{LOCAL_PROCESS_ID};

}  // namespace

// The counter holds the id last taken and the constructor pre-increments it, so adding one gives
// the id the next OrraProcess will take.
int peekNextProcessId() { return gNextProcessId + 1; }

// The id is taken in the initialiser list, before the registry lookup, so a constructor that
// throws still uses up an id.
OrraProcess::OrraProcess(ProcessType processType, VDLogger* sink)
    : VDLogging(sink), id(++gNextProcessId), type(processType) {
  ProcessRegistry::Entry entry;
  if (ProcessRegistry::find(type, entry)) {
    path = entry.path;
    port = entry.port;
  } else if (type == PROCESS_QTHELPER) {
    // A port of 0 means the helper picks its own port and reports it; with no known folder the
    // path stays relative.
    path = executableFolder() + "resources/OrraQTHelper";
    port = kDefaultQTHelperPort;
  } else {
    throw OrraException("No helper registered for the process type");
  }
}

OrraProcess::~OrraProcess() = default;

// The old client is replaced only once connect succeeds; a raised OrraException leaves the current
// one in place.
bool OrraProcess::tryConnect(int target) {
  auto candidate = std::make_unique<OrraProcessClient>(target);
  candidate->connect();
  client = std::move(candidate);
  return true;
}

void OrraProcess::connectOrLaunch(const Launcher& launch, std::unique_ptr<HelperChild>& child) {
  const bool chosenBySystem = port == 0;
  // With a system-chosen port, only a child that still runs has a usable reported port. For
  // example, a running child that reported 40123 is tried at 40123, and on success port becomes
  // 40123.
  const int known = chosenBySystem ? (child && child->running() ? child->port() : 0) : port;
  if (known > 0) {
    log("Attempting Connection to process on %i", known);
    try {
      tryConnect(known);
      port = chosenBySystem ? known : port;
      return;
    } catch (const OrraException& e) {
      log("Connection to process failed on %i - %s", known, e.what());
    } catch (...) {
      log("Connection to process failed on %i", known);
    }
  }
  // One we started that does not answer is of no more use.
  child.reset();

  log("Starting Executable - %s %i", path.c_str(), port);
  char portText[16];
  std::snprintf(portText, sizeof portText, "%i", port);
  child = launch(path.c_str(), portText);
  // The loop still runs. With no child and a system-chosen port every target is 0, so the tries
  // run out and raise.
  if (!child) log("Executable could not be started");
  log("Executable should be started");

  // A helper we started that is alive but has not reported yet is slow, not missing: it is given longer.
  auto stillStarting = [&] { return chosenBySystem && child && child->port() == 0 && child->running(); };
  // At least 20 tries, about 5 s. While a started child is alive and has not reported, tries go on
  // up to 120, about 30 s.
  for (int tries = 0; tries < kLaunchTries || (tries < kStartingTries && stillStarting()); ++tries) {
    // The deadline is set before waitForPort, so one try lasts about kTryDelayMs in all, including
    // the wait.
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTryDelayMs);
    const int target = chosenBySystem ? (child ? child->waitForPort(kTryDelayMs) : 0) : port;
    if (target > 0) {
      try {
        tryConnect(target);
        log("Connected to New Process after %i tries", tries);
        port = chosenBySystem ? target : port;
        return;
      } catch (...) {
      }
    }
    std::this_thread::sleep_until(next);
  }
  log("Couldn't connect to new process");
  throw OrraException("Error : Couldn't connect to new process");
}

void OrraProcess::abort() {
  // The client stays connected: its pending requests end with "User Abort" and the helper is sent
  // a kill.
  if (client) client->abortAll();
}

void OrraProcess::disconnect() {
  if (!client) return;
  client->disconnect();
  client.reset();
}
