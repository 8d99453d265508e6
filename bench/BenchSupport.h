#pragma once
// What the benchmark programs share: a clock, processor time, running the
// reference tools without a shell, a temporary folder of their own, and the
// spread of a ratio over rounds.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program with its arguments (no shell); true on exit 0. Its output
// is discarded unless `quiet` is false.
inline bool run(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `first | second` (no shell): first's output feeds second's input; true
// when both exit 0. Both outputs other than the pipe are discarded.
inline bool runPiped(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  auto spawn = [&](const std::vector<std::string>& args, int in, int out, pid_t* pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const int rc = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  };
  pid_t a = 0, b = 0;
  const bool startedA = spawn(first, -1, fds[1], &a);
  const bool startedB = spawn(second, fds[0], -1, &b);
  close(fds[0]);
  close(fds[1]);
  int statusA = 1, statusB = 1;
  if (startedA) waitpid(a, &statusA, 0);
  if (startedB) waitpid(b, &statusB, 0);
  return startedA && startedB && WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0 && WIFEXITED(statusB) &&
         WEXITSTATUS(statusB) == 0;
}

// Seconds a program took; a failure ends the benchmark, naming `who`.
inline double timeRun(const char* who, const std::vector<std::string>& args) {
  const auto start = Clock::now();
  if (!run(args)) {
    std::fprintf(stderr, "%s: %s failed\n", who, args[0].c_str());
    std::exit(1);
  }
  return secondsSince(start);
}

// A new folder under $TMPDIR (or /tmp) named after the benchmark; empty on failure.
inline std::string makeTempFolder(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base ? base : "/tmp") + "/kestrani-" + name + "-XXXXXX";
  if (!mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    return {};
  }
  return templ;
}

// Processor seconds of this process, and of its waited-for children.
inline double processorSelf() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double processorChildren() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One ratio's rounds as "min / median / max" after a label of `width` columns.
inline void printSpread(const char* what, const std::vector<double>& v, int width = 52) {
  if (v.empty()) return;
  std::printf("%-*s %.2f / %.2f / %.2f\n", width, what, *std::min_element(v.begin(), v.end()), median(v),
              *std::max_element(v.begin(), v.end()));
}

// Processors this process may run on (what taskset leaves it).
inline int processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

}  // namespace bench
