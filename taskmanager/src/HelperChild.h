#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

// A helper executable this process started, tied to it by a socket pair that
// is the helper's standard input and output. Started with the port 0, the
// helper lets the system choose its port and writes it on that channel; it
// ends when the channel closes, so it never outlives this process.
class HelperChild {
 public:
  // Starts the executable with the port text as its one argument; null when it cannot be started.
  static std::unique_ptr<HelperChild> launch(const char* path, const char* portText);
  // Kills the helper (it has been told to stop or stopped answering) and reaps it.
  ~HelperChild();
  HelperChild(const HelperChild&) = delete;
  HelperChild& operator=(const HelperChild&) = delete;

  // The port the helper reported, waiting up to the time for its report; 0
  // when none came (yet) or the helper ended.
  int waitForPort(int ms);
  int port() const { return reportedPort; }
  // False once the helper has ended or closed its end of the channel.
  bool running();
  pid_t pid() const { return child; }

 private:
  HelperChild(pid_t pid, int channel) : child(pid), channel(channel) {}

  pid_t child;
  int channel;  // our end; closing it tells the helper to end
  int reportedPort = 0;
  bool ended = false;
  std::string report;  // bytes of the port line so far
};
