#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "videotools/core/VDLogging.h"

// A plain (non-recursive) mutex; locked through ScopedLock.
class Mutex {
 public:
  Mutex();  // throws the plain text "Thread Error" when the system refuses
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  pthread_mutex_t mutex;
};

class ScopedLock {
 public:
  // With lock false nothing is held, so one code path serves locked and
  // single-threaded callers.
  ScopedLock(Mutex* mutex, bool lock);
  // Finds or creates the process-wide lock of that name.
  ScopedLock(const char* name, bool lock);
  ~ScopedLock();
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Mutex* held = nullptr;
};

// Base of every worker thread: runs execute() on a new POSIX thread and
// keeps the text of an escaping exception for its owner.
class Thread {
 public:
  static constexpr int kErrorSize = 1000;

  Thread();
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  virtual void execute() = 0;

  // Returns the system's thread-creation result, 0 on success. A failed start
  // still completes the gate, with an error text, so wait() returns.
  int start();
  bool wait(int ms = 0);
  bool hasError() const;
  char* getError(char* destination) const;
  void setError(const char* text);
  bool isFinished() const { return finished; }

  using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // Seam for tests that must see a refused thread creation.
  static CreateFunction createFunction;

  std::atomic<bool> autoDelete{false};
  int priority = -1;  // -1 inherits; 0-5 low, 6 and up high

 protected:
  std::atomic<bool> finished{false};
  char error[kErrorSize];
  pthread_t threadId{};

 private:
  static void* entry(void* self);
  void finish();

  std::mutex gateMutex;
  std::condition_variable gateDone;
  bool running = false;
};

// nice value a thread of the given priority runs at (-1: none set).
int niceForPriority(int priority);

void sleepMs(int ms);
void threadYield();
pthread_t threadSelf();
void logThreadInfo();
void threadlog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void initNamedLockTable();
void destroyNamedLockTable();

// Self-tests offered for diagnosis.
bool runThreadTest(int threads, int runs);
void runTestThreads(VDLogger* logger, int n);
