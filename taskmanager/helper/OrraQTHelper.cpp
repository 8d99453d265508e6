// The helper executable: answers the task manager's requests on the TCP port given as its one argument (0: the system's choice).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "taskmanager/helper/HelperServer.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  long port = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0' || port < 0 || port > 65535) {
    std::fprintf(stderr, "usage: OrraQTHelper PORT\n");
    return 2;
  }
  return HelperServer(static_cast<int>(port)).run();
}
