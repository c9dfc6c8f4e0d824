#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/platform.h"

namespace pagemigrate::platform {
namespace {

// The first signal that asked the run to stop, 0 while none has.
std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

constexpr int STOPPING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The thread that writes the log, while log_writer_known. Set before the
// flag, so that the handler sees a whole value.
pthread_t log_writer;
std::atomic<bool> log_writer_known{false};
std::atomic<bool> handlers_in_place{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

// Only async-signal-safe calls: the handler may run here. A thread that
// blocks in write(2) returns from it with EINTR once a signal reaches it.
void nudge_log_writer(int signal_number) {
  if (!log_writer_known.load(std::memory_order_acquire)) return;
  if (!::pthread_equal(log_writer, ::pthread_self())) ::pthread_kill(log_writer, signal_number);
}

extern "C" void note_interruption(int signal_number) {
  int none = 0;
  if (requested_signal.compare_exchange_strong(none, signal_number)) nudge_log_writer(signal_number);
}

void set_action(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call blocked on a pipe or terminal returns EINTR, so
  // that the run gets to see the request.
  action.sa_flags = 0;
  ::sigaction(signal_number, &action, nullptr);
}

bool is_ignored(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void catch_interruptions() {
  handlers_in_place.store(true);
  set_action(SIGPIPE, SIG_IGN);
  for (const int signal_number : STOPPING_SIGNALS) {
    // nohup, or a shell's background job, meant the run not to be stopped.
    if (!is_ignored(signal_number)) set_action(signal_number, note_interruption);
  }
}

bool interruption_requested() { return requested_signal.load(std::memory_order_relaxed) != 0; }

void set_interruption_requested(bool requested) { requested_signal.store(requested ? SIGINT : 0); }

void set_log_writer(bool this_thread) {
  log_writer_known.store(false, std::memory_order_release);
  if (!this_thread) return;
  log_writer = ::pthread_self();
  log_writer_known.store(true, std::memory_order_release);
}

// The signal is only sent where its handler is in place: without it, it
// would end the process.
void wake_log_writer() {
  const int signal_number = requested_signal.load();
  if (signal_number != 0 && handlers_in_place.load()) nudge_log_writer(signal_number);
}

void end_interrupted_run() {
  const int signal_number = requested_signal.load();
  set_action(signal_number, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal_number);
  // Only reached if the signal could not end the process.
  ::_exit(128 + signal_number);
}

bool interruption_ends_by_signal() { return true; }

}  // namespace pagemigrate::platform
