#pragma once

#include <functional>
#include <memory>
#include <string>

#include "taskmanager/src/HelperChild.h"
#include "taskmanager/src/HelperProcesses.h"
#include "taskmanager/src/OrraProcessClient.h"
#include "videotools/core/VDLogging.h"

// One helper executable of a kind, as this process knows it: where it is,
// the port it listens on, and the connection to it.
class OrraProcess : public VDLogging {
 public:
  static constexpr int kLaunchTries = 20;
  static constexpr int kTryDelayMs = 250;
  // Tries allowed, 30 s, while a helper launched on a port of the system's choosing runs and has not reported it.
  static constexpr int kStartingTries = 120;
  // Port of the QuickTime helper when none is registered (the system chooses
  // it); its executable is then the one in the resources beside this program.
  static constexpr int kDefaultQTHelperPort = 0;

  // Starts the executable with the port text; null when it could not be started.
  using Launcher = std::function<std::unique_ptr<HelperChild>(const char* path, const char* portText)>;

  // Takes the next helper id. Raises OrraException when the type has neither
  // a registered helper nor a built-in one.
  OrraProcess(ProcessType type, VDLogger* logger);
  ~OrraProcess() override;

  // Connects to the helper, launching it when nothing answers; raises
  // OrraException "Error : Couldn't connect to new process" when the tries run out.
  // With the port 0 the helper is the one this process launched (child),
  // found at the port it reported; a child that does not answer is replaced.
  void connectOrLaunch(const Launcher& launch, std::unique_ptr<HelperChild>& child);
  void abort();
  void disconnect();

  int getId() const { return id; }
  const std::string& getPath() const { return path; }
  // The registered port, or the one connected to when the system chose it.
  int getPort() const { return port; }
  // Owned by the process; null while not connected.
  OrraProcessClient* getClient() const { return client.get(); }

 private:
  bool tryConnect(int port);

  const int id;
  const ProcessType type;
  std::string path;
  int port = 0;
  std::unique_ptr<OrraProcessClient> client;
};

// The id the next helper takes; the first is 2.
int peekNextProcessId();
