#include "platform/Queues.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

int activeProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

void setCurrentThreadPriority(Priority p) {
  int nice = 0;
  switch (p) {
    case Priority::userInitiated: nice = 0; break;
    case Priority::normal: nice = 0; break;
    case Priority::utility: nice = 4; break;
    case Priority::background: nice = 10; break;
  }
  if (nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

namespace {

// The shared worker pool: one thread per CPU, at least two.
class Pool {
 public:
  static Pool& shared() {
    static Pool* pool = new Pool(std::max(2, activeProcessorCount()));  // lives to exit
    return *pool;
  }
  void submit(Task t) {
    {
      std::lock_guard lk(mu_);
      tasks_.push_back(std::move(t));
    }
    cv_.notify_one();
  }

 private:
  explicit Pool(int n) {
    for (int i = 0; i < n; ++i) std::thread([this] { loop(); }).detach();
  }
  void loop() {
    for (;;) {
      Task t;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return !tasks_.empty(); });
        t = std::move(tasks_.front());
        tasks_.pop_front();
      }
      t();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
};

// One thread that fires delayed tasks.
class Timer {
 public:
  static Timer& shared() {
    static Timer* timer = new Timer();
    return *timer;
  }
  void after(double seconds, Task t) {
    const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(std::max(0.0, seconds)));
    {
      std::lock_guard lk(mu_);
      pending_.emplace(when, std::move(t));
    }
    cv_.notify_one();
  }

 private:
  Timer() { std::thread([this] { loop(); }).detach(); }
  void loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (pending_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto it = pending_.begin();
      if (it->first > Clock::now()) {
        cv_.wait_until(lk, it->first);
        continue;
      }
      Task t = std::move(it->second);
      pending_.erase(it);
      lk.unlock();
      t();
      lk.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, Task> pending_;
};

thread_local const SerialQueue::Impl* tlsCurrentQueue = nullptr;

}  // namespace

struct SerialQueue::Impl {
  std::string label;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> tasks;
  bool stopping = false;
  std::thread thread;

  void loop(Priority p) {
    setCurrentThreadPriority(p);
    tlsCurrentQueue = this;
    for (;;) {
      Task t;
      {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return stopping || !tasks.empty(); });
        if (tasks.empty()) return;
        t = std::move(tasks.front());
        tasks.pop_front();
      }
      t();
    }
  }
  void push(Task t) {
    {
      std::lock_guard lk(mu);
      tasks.push_back(std::move(t));
    }
    cv.notify_one();
  }
};

SerialQueue::SerialQueue(std::string label, Priority priority) : impl_(std::make_shared<Impl>()) {
  impl_->label = std::move(label);
  // The thread keeps its own reference, so a queue destroyed from one of its
  // own tasks leaves the thread valid memory to finish on.
  impl_->thread = std::thread([keep = impl_, priority] { keep->loop(priority); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_one();
  if (impl_->thread.get_id() == std::this_thread::get_id())
    impl_->thread.detach();
  else
    impl_->thread.join();
}

void SerialQueue::async(Task task) { impl_->push(std::move(task)); }

void SerialQueue::sync(const Task& task) {
  if (isCurrent()) {
    task();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  impl_->push([&] {
    task();
    std::lock_guard lk(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lk(m);
  cv.wait(lk, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return tlsCurrentQueue == impl_.get(); }

const std::string& SerialQueue::label() const { return impl_->label; }

ConcurrentQueue::ConcurrentQueue(std::string label, Priority priority)
    : label_(std::move(label)), priority_(priority) {}

void ConcurrentQueue::async(Task task) { Pool::shared().submit(std::move(task)); }

void parallelFor(size_t n, const std::function<void(size_t)>& body) {
  if (n == 0) return;
  if (n == 1) {
    body(0);
    return;
  }
  struct State {
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::mutex mu;
    std::condition_variable cv;
    size_t n = 0;
    const std::function<void(size_t)>* body = nullptr;
  };
  auto st = std::make_shared<State>();
  st->n = n;
  st->body = &body;
  // Claims indices until none are left; a claim below n guarantees the caller
  // is still waiting, so body stays valid for it.
  auto work = [](const std::shared_ptr<State>& s) {
    for (;;) {
      const size_t i = s->next.fetch_add(1);
      if (i >= s->n) return;
      (*s->body)(i);
      if (s->done.fetch_add(1) + 1 == s->n) {
        std::lock_guard lk(s->mu);
        s->cv.notify_all();
      }
    }
  };
  const size_t helpers = std::min(n - 1, static_cast<size_t>(std::max(1, activeProcessorCount())));
  for (size_t h = 0; h < helpers; ++h) Pool::shared().submit([st, work] { work(st); });
  work(st);
  std::unique_lock lk(st->mu);
  st->cv.wait(lk, [&] { return st->done.load() == st->n; });
}

void runAfter(double seconds, Task task) {
  Timer::shared().after(seconds, [t = std::move(task)]() mutable { Pool::shared().submit(std::move(t)); });
}

void runOnOwnThread(Priority priority, Task task) {
  std::thread([priority, t = std::move(task)]() mutable {
    setCurrentThreadPriority(priority);
    t();
  }).detach();
}

bool runWithTimeout(double seconds, Task job) {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto st = std::make_shared<State>();
  runOnOwnThread(Priority::utility, [st, j = std::move(job)]() mutable {
    j();
    j = nullptr;  // what the job holds goes before the waiter hears of it
    std::lock_guard lk(st->mu);
    st->done = true;
    st->cv.notify_all();
  });
  std::unique_lock lk(st->mu);
  return st->cv.wait_for(lk, std::chrono::duration<double>(std::max(0.0, seconds)), [&] { return st->done; });
}

namespace {
std::mutex gMainMu;
MainExecutor gMain;

SerialQueue& fallbackMain() {
  static SerialQueue* q = new SerialQueue("vantrel.main-fallback");
  return *q;
}
}  // namespace

void setMainExecutor(MainExecutor executor) {
  std::lock_guard lk(gMainMu);
  gMain = std::move(executor);
}

void runOnMain(Task task) {
  MainExecutor ex;
  {
    std::lock_guard lk(gMainMu);
    ex = gMain;
  }
  if (ex)
    ex(std::move(task));
  else
    fallbackMain().async(std::move(task));
}

struct MainLoop::Impl {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> tasks;
};

MainLoop::MainLoop() : impl_(std::make_shared<Impl>()) {
  std::weak_ptr<Impl> weak = impl_;
  setMainExecutor([weak](Task t) {
    if (auto impl = weak.lock()) {
      {
        std::lock_guard lk(impl->mu);
        impl->tasks.push_back(std::move(t));
      }
      impl->cv.notify_one();
    }
  });
}

MainLoop::~MainLoop() { setMainExecutor(nullptr); }

void MainLoop::post(Task task) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->tasks.push_back(std::move(task));
  }
  impl_->cv.notify_one();
}

bool MainLoop::runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds));
  for (;;) {
    if (pred()) return true;
    Task t;
    {
      std::unique_lock lk(impl_->mu);
      // The condition may turn true on another thread without posting a
      // task here, so look at it again every few milliseconds.
      const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(5));
      if (!impl_->cv.wait_until(lk, until, [&] { return !impl_->tasks.empty(); })) {
        if (Clock::now() < deadline) continue;
        // The last look happens without the lock: the condition may run
        // the loop itself (a search answered on this thread).
        lk.unlock();
        return pred();
      }
      t = std::move(impl_->tasks.front());
      impl_->tasks.pop_front();
    }
    t();
  }
}

void MainLoop::runFor(double seconds) {
  runUntil([] { return false; }, seconds);
}

}  // namespace platform
