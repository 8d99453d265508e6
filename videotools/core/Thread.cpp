// Mutexes, process-wide named locks, scoped locking and the POSIX worker thread with its error text.
#include "videotools/core/Thread.h"

#include <errno.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "videotools/core/VDException.h"

// ---------------------------------------------------------------- Mutex

Mutex::Mutex() {
  if (pthread_mutex_init(&mutex, nullptr) != 0) throw "Thread Error";
}

Mutex::~Mutex() { pthread_mutex_destroy(&mutex); }

void Mutex::lock() {
  if (pthread_mutex_lock(&mutex) != 0) throw "Bad Mutex";
}

void Mutex::unlock() { pthread_mutex_unlock(&mutex); }

// ---------------------------------------------------------------- named locks

namespace {

// Entries are added, never removed, so a found Mutex stays valid for the
// whole process and may be locked after the table is released.
struct NamedLockTable {
  pthread_mutex_t tableMutex = PTHREAD_MUTEX_INITIALIZER;
  std::map<std::string, std::unique_ptr<Mutex>> locks;
};

NamedLockTable& namedLockTable() {
  static NamedLockTable* table = new NamedLockTable();  // outlives static destructors
  return *table;
}

Mutex* findNamedLock(const char* name) {
  NamedLockTable& table = namedLockTable();
  int rc = pthread_mutex_lock(&table.tableMutex);
  if (rc != 0) throw rc == ENOSYS ? "ENOSYS" : "Bad Mutex";
  Mutex* found;
  try {
    auto& slot = table.locks[name];
    if (!slot) slot = std::make_unique<Mutex>();
    found = slot.get();
  } catch (...) {
    pthread_mutex_unlock(&table.tableMutex);
    throw;
  }
  pthread_mutex_unlock(&table.tableMutex);
  return found;
}

}  // namespace

void initNamedLockTable() { namedLockTable(); }

// The table lives as long as the process: named locks may still be taken by
// threads that outlive the caller.
void destroyNamedLockTable() {}

ScopedLock::ScopedLock(Mutex* mutex, bool lock) {
  // Single-threaded callers pass through here once a packet: holding nothing costs nothing.
  if (!lock || mutex == nullptr) return;
  initNamedLockTable();
  mutex->lock();
  held = mutex;
}

ScopedLock::ScopedLock(const char* name, bool lock) {
  initNamedLockTable();
  if (!lock) return;
  Mutex* mutex = findNamedLock(name);
  mutex->lock();
  held = mutex;
}

ScopedLock::~ScopedLock() {
  if (held) held->unlock();
}

// ---------------------------------------------------------------- Thread

namespace {
// priority + 1 of the Thread running on this OS thread (0: none), so threads
// started from a prioritised Thread inherit its priority.
thread_local int t_priorityPlusOne = 0;
thread_local Thread* t_current = nullptr;

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }
}  // namespace

int niceForPriority(int priority) {
  if (priority < 0) return -1;
  // Linux SCHED_OTHER has a single static priority; niceness is what makes
  // low-priority workers yield to high-priority ones.
  return priority >= 6 ? 0 : 10;
}

Thread::CreateFunction Thread::createFunction = &pthread_create;

Thread::Thread() { error[0] = '\0'; }

Thread::~Thread() = default;

int Thread::start() {
  {
    std::lock_guard<std::mutex> gate(gateMutex);
    finished = false;
    running = true;
  }
  error[0] = '\0';
  if (priority < 0 && t_priorityPlusOne > 0) priority = t_priorityPlusOne - 1;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // A self-deleting thread may be gone as soon as it is created, so nothing
  // of this object is touched after a successful create unless we own it.
  const bool selfDeleting = autoDelete;
  pthread_t created{};
  int rc = createFunction(&created, &attr, &Thread::entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::snprintf(error, sizeof(error), "Thread creation failed: %d", rc);
    finish();
  } else {
    if (!selfDeleting) threadId = created;
    threadlog("*THREAD* Created Thread %lX\n", static_cast<unsigned long>(created));
  }
  return rc;
}

void* Thread::entry(void* arg) {
  Thread* self = static_cast<Thread*>(arg);
  const bool deleteAfter = self->autoDelete;
  t_current = self;
  t_priorityPlusOne = self->priority >= 0 ? self->priority + 1 : 0;
  int nice = niceForPriority(self->priority);
  if (nice >= 0) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()), nice) == 0) {
      threadlog("*THREAD* Set Thread Priority to %i\n", self->priority);
    } else {
      threadlog("*THREAD* ERROR - setting thread priority - %i\n", errno);
    }
  }
  logThreadInfo();

  self->finished = false;
  try {
    self->execute();
  } catch (const VDException& e) {
    std::snprintf(self->error, sizeof(self->error), "%s", e.text);
  } catch (...) {
    std::snprintf(self->error, sizeof(self->error), "%s", "Unknown Exception");
  }
  t_current = nullptr;
  if (deleteAfter) {
    self->finished = true;
    delete self;
  } else {
    self->finish();
  }
  return nullptr;
}

void Thread::finish() {
  // Notify while holding the gate: once it is released the owner may delete us.
  std::lock_guard<std::mutex> gate(gateMutex);
  finished = true;
  running = false;
  gateDone.notify_all();
}

bool Thread::wait(int) {
  std::unique_lock<std::mutex> gate(gateMutex);
  gateDone.wait(gate, [this] { return !running; });
  return true;
}

bool Thread::hasError() const { return static_cast<signed char>(error[0]) > 0; }

char* Thread::getError(char* destination) const {
  std::memcpy(destination, error, sizeof(error));
  return destination;
}

void Thread::setError(const char* text) { std::snprintf(error, sizeof(error), "%s", text); }

// ---------------------------------------------------------------- helpers

void sleepMs(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void threadYield() { sched_yield(); }

pthread_t threadSelf() { return pthread_self(); }

void logThreadInfo() {
  int policy = 0;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &policy, &param);
  threadlog("*THREAD* id = %lX, priority=%i,%i\n", static_cast<unsigned long>(pthread_self()),
            param.sched_priority, policy);
}

void threadlog(const char*, ...) {}

// ---------------------------------------------------------------- self-tests

namespace {

struct ThreadTestShared {
  std::vector<int> records;
  int count = 0;
};

class ThreadTest : public Thread {
 public:
  ThreadTest(int id, int runs, ThreadTestShared* shared) : id(id), runs(runs), shared(shared) {}

  void execute() override {
    for (int run = 0; run < runs; ++run) {
      {
        ScopedLock lock("threadtest", true);
        int d = std::rand() % 50;
        std::printf("Start Id %i, run %i (%i)\n", id, run, d);
        shared->records[shared->count++] = id * 1000;
        sleepMs(d);
        shared->records[shared->count++] = id * 1000 + 1;
        std::printf("End   Id %i, run %i\n", id, run);
      }
      if (std::rand() % 10 == 9) {
        int d = std::rand() % 1000;
        std::printf("long sleep %i\n", d);
        sleepMs(d);
      } else {
        sleepMs(std::rand() % 50);
      }
    }
  }

 private:
  int id;
  int runs;
  ThreadTestShared* shared;
};

class TestThread : public Thread, public VDLogging {
 public:
  TestThread(VDLogger* sink, int id) : VDLogging(sink), id(id) {}
  void execute() override {
    ScopedLock lock("/test", true);
    for (int i = 0; i < 1000; ++i) log("%i - %i", id, i);
  }

 private:
  int id;
};

}  // namespace

bool runThreadTest(int threads, int runs) {
  if (threads < 0) threads = 0;
  if (runs < 0) runs = 0;
  ThreadTestShared shared;
  shared.records.assign(static_cast<size_t>(threads) * runs * 2, 0);
  std::vector<std::unique_ptr<ThreadTest>> workers;
  for (int i = 0; i < threads; ++i) {
    workers.push_back(std::make_unique<ThreadTest>(i, runs, &shared));
    workers.back()->start();
  }
  for (auto& w : workers) w->wait(1000);

  bool error = false;
  if (shared.count != threads * runs * 2) {
    std::printf("Incorrect buffer count\n");
    error = true;
  } else {
    for (int i = 0; i + 1 < shared.count; i += 2) {
      if (shared.records[i] + 1 != shared.records[i + 1]) {
        std::printf("Incorrect buffer pair\n");
        error = true;
        break;
      }
    }
  }
  workers.clear();
  std::printf("Finished Thread test(%i), error = %s\n", 104, error ? "true" : "faalse");
  return !error;
}

void runTestThreads(VDLogger* logger, int n) {
  initNamedLockTable();
  if (n > 100) n = 100;
  std::vector<std::unique_ptr<TestThread>> threads;
  for (int i = 0; i < n; ++i) threads.push_back(std::make_unique<TestThread>(logger, i));
  for (auto& t : threads) t->start();
  for (auto& t : threads) t->wait(1000);
}
