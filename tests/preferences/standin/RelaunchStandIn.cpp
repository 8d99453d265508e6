// A stand-in application for the relaunch tests: as "old" it asks to be started again and ends; as "new" it records how it was started.
//   relaunch_stand_in old DIR POLLS POLL_MS TAG...   one relaunch request per tag, then ends after 700 ms
//   relaunch_stand_in new DIR TAG ARG...             writes DIR/new-TAG
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "src/project/src/window/preferences/RelaunchWatcher.h"

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  FILE* f = fopen((path + ".part").c_str(), "w");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = fclose(f) == 0 && ok;
  return ok && rename((path + ".part").c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[1], dir = argv[2];
  if (mode == "new") {
    // Whether the old process had already ended, then the arguments one a line.
    std::string text = access((dir + "/old-ended").c_str(), F_OK) == 0 ? "after\n" : "before\n";
    const char* launchPath = getenv("LAUNCH_PATH");
    text += std::string("LAUNCH_PATH=") + (launchPath ? launchPath : "(none)") + "\n";
    for (int i = 4; i < argc; ++i) text += std::string("[") + argv[i] + "]\n";
    return writeFile(dir + "/new-" + argv[3], text) ? 0 : 1;
  }
  if (mode == "old" && argc >= 6) {
    const int polls = atoi(argv[3]), pollMs = atoi(argv[4]);
    for (int i = 5; i < argc; ++i) {
      RelaunchWatcher::Request request;
      request.program = QString::fromLocal8Bit(argv[0]);
      request.arguments = {"new", QString::fromStdString(dir), QString::fromLocal8Bit(argv[i]), "two words", "", "--x"};
      request.launchPath = "/opt/Kestrani";
      if (!RelaunchWatcher::startWaiter(request, polls, pollMs)) return 1;
    }
    usleep(700 * 1000);
    return writeFile(dir + "/old-ended", "") ? 0 : 1;
  }
  return 2;
}
