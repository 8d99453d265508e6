#pragma once

#include <functional>
#include <memory>
#include <string>

#include "taskmanager/src/HelperProcesses.h"
#include "taskmanager/src/OrraProcessClient.h"
#include "videotools/core/VDLogging.h"

// One helper executable of a kind, as this process knows it: where it is,
// the port it listens on, and the connection to it.
class OrraProcess : public VDLogging {
 public:
  static constexpr int kLaunchTries = 20;
  static constexpr int kTryDelayMs = 250;
  // Port of the QuickTime helper when none is registered; its executable is then
  // the one beside this program.
  static constexpr int kDefaultQTHelperPort = 50005;

  using Launcher = std::function<bool(const char* path, const char* portText)>;

  // Takes the next helper id. Raises OrraException when the type has neither
  // a registered helper nor a built-in one.
  OrraProcess(ProcessType type, VDLogger* logger);
  ~OrraProcess() override;

  // Connects to the helper, launching it when nothing answers; raises
  // OrraException "Error : Couldn't connect to new process" when the tries run out.
  void connectOrLaunch(const Launcher& launch);
  void abort();
  void disconnect();

  int getId() const { return id; }
  const std::string& getPath() const { return path; }
  int getPort() const { return port; }
  // Owned by the process; null while not connected.
  OrraProcessClient* getClient() const { return client.get(); }

 private:
  bool tryConnect();

  const int id;
  const ProcessType type;
  std::string path;
  int port = 0;
  std::unique_ptr<OrraProcessClient> client;
};

// The id the next helper takes; the first is 2.
int peekNextProcessId();
