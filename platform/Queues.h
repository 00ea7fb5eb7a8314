#pragma once
// Work queues for the engine: serial queues with one thread each, a shared
// worker pool for concurrent work and parallel loops, and the executor that
// brings callbacks back to the application's main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

using Task = std::function<void()>;

// CPUs this process may run on (sched_getaffinity), at least 1.
int activeProcessorCount();

// How eager a queue's thread is for the CPU. Utility and background threads
// run at a higher nice value so that typing never waits for a scan.
enum class Priority { userInitiated, normal, utility, background };

// Gives the calling thread that priority (threads that other libraries own,
// such as a Qt thread pool's, use it from their first task).
void setCurrentThreadPriority(Priority priority);

class SerialQueue {
 public:
  explicit SerialQueue(std::string label, Priority priority = Priority::normal);
  // Finishes the tasks already queued, then stops the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Task task);
  // Runs the task on the queue and waits for it. Called from the queue's own
  // thread it runs the task inline instead of deadlocking.
  void sync(const Task& task);
  bool isCurrent() const;
  const std::string& label() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Runs tasks in any order on the shared worker pool.
class ConcurrentQueue {
 public:
  explicit ConcurrentQueue(std::string label, Priority priority = Priority::normal);
  void async(Task task);
  const std::string& label() const { return label_; }

 private:
  std::string label_;
  Priority priority_;
};

// Calls body(i) for every i in [0, n) on the worker pool and the calling
// thread; returns when all calls are done. Safe to nest.
void parallelFor(size_t n, const std::function<void(size_t)>& body);

// Runs a task after a delay on the shared worker pool.
void runAfter(double seconds, Task task);

// Runs a task on a new thread of its own at the given priority, for work that
// may block for a long time (reading a network mount) and must not hold a
// thread of the shared pool. The thread is detached.
void runOnOwnThread(Priority priority, Task task);

// Runs the job on a thread of its own and waits at most `seconds` for it.
// True when it finished in time. On time-out the thread is left to finish
// (or hang) alone, never joined, so the job must own everything it touches.
bool runWithTimeout(double seconds, Task job);

// The main-thread executor. The application binds it to its event loop;
// tests bind their own. Unbound, tasks run on a private serial thread, so a
// callback is still delivered exactly once and never on the caller's stack.
using MainExecutor = std::function<void(Task)>;
void setMainExecutor(MainExecutor executor);
void runOnMain(Task task);

// A minimal main loop for programs and tests without a GUI event loop.
class MainLoop {
 public:
  MainLoop();   // binds itself as the main executor
  ~MainLoop();  // unbinds
  void post(Task task);
  // Runs queued tasks until pred() holds or the timeout passes; returns pred().
  bool runUntil(const std::function<bool()>& pred, double timeoutSeconds);
  // Runs tasks for the given time.
  void runFor(double seconds);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
