// Independent tasks (the folds of every split of a cross-validation) on
// worker threads, with the outcome of running them one after the
// other: every task writes only its own results, and the first failure in
// task order is the one raised. The host's thread does none of the work: it
// waits, polls the host for interrupts and progress, and afterwards prints
// what the workers' failures wrote and raises.
#include "paths.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

void Run_Tasks(const arma::uword& count, const unsigned& num_threads, Run_Control* control,
               const std::function<void(arma::uword)>& task, const bool together) {
  const unsigned workers =
      together ? static_cast<unsigned>(count)
               : static_cast<unsigned>(std::min<arma::uword>(count, std::max(1u, num_threads)));
  if (workers <= 1) {
    for (arma::uword i = 0; i < count; ++i) task(i);
    return;
  }

  Run_Control own_control;
  Run_Control& shared = control != nullptr ? *control : own_control;
  std::vector<std::exception_ptr> failures(count);
  std::vector<std::string> failure_text(count);
  std::atomic<arma::uword> next{0};
  std::atomic<arma::uword> first_failure{count};
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = 0;
  // Tasks run together wait until every thread has started (or until it is
  // clear that not all could be).
  enum class Start { Waiting, Go, Abandon };
  Start start = together ? Start::Waiting : Start::Go;
  std::condition_variable started;

  const auto work = [&]() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      started.wait(lock, [&] { return start != Start::Waiting; });
    }
    for (;;) {
      if (start == Start::Abandon) break;
      const arma::uword i = next.fetch_add(1);
      if (i >= count || i > first_failure.load() || shared.stop.load()) break;
      try {
        task(i);
      } catch (...) {
        failures[i] = std::current_exception();
        failure_text[i] = Take_Thread_Error_Text();
        arma::uword seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0) finished.notify_one();
  };

  std::vector<std::thread> threads;
  threads.reserve(workers);
  std::exception_ptr host_failure;
  for (unsigned t = 0; t < workers; ++t) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++running;
    }
    try {
      threads.emplace_back(work);
    } catch (...) {
      // Fewer threads than asked for: the ones started do all the work.
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      if (threads.empty()) throw;
      if (together) start = Start::Abandon;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (start == Start::Waiting) start = Start::Go;
  }
  started.notify_all();

  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(20));
      if (running == 0) break;
      if (control != nullptr && !host_failure &&
          std::chrono::steady_clock::now() - control->last_poll >= control->poll_interval) {
        lock.unlock();
        try {
          Poll_Host(*control);
        } catch (...) {
          host_failure = std::current_exception();
        }
        lock.lock();
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (start == Start::Abandon)
    throw std::runtime_error("could not start a thread for every task that must run together");

  if (host_failure) std::rethrow_exception(host_failure);
  if (shared.stop.load()) throw Fit_Interrupted();
  const arma::uword failed = first_failure.load();
  if (failed < count) {
    Host_Print_Error_Text(failure_text[failed]);
    std::rethrow_exception(failures[failed]);
  }
}
