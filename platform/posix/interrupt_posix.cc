#include <pthread.h>
#include <signal.h>
#include <time.h>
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
// flag, so that the handler sees a whole value; atomic itself, since two
// runs in one process (as tests make) may name theirs at once, the last
// named being the writer.
std::atomic<pthread_t> log_writer{};
static_assert(std::atomic<pthread_t>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");
std::atomic<bool> log_writer_known{false};
std::atomic<bool> handlers_in_place{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

// A request that comes just before the writer begins a write finds nothing
// to break off, and the write may then block for good on a reader that has
// stalled; so from the first request on the writer is nudged again this
// often, by a timer's SIGALRM, until the run has ended.
constexpr long RENUDGE_EVERY_NS = 50'000'000;
timer_t renudge_timer;
std::atomic<bool> renudge_timer_made{false};

// Only async-signal-safe calls: the handler may run here. A thread that
// blocks in write(2) returns from it with EINTR once a signal reaches it.
void nudge_log_writer(int signal_number) {
  if (!log_writer_known.load(std::memory_order_acquire)) return;
  const pthread_t writer = log_writer.load(std::memory_order_acquire);
  if (!::pthread_equal(writer, ::pthread_self())) ::pthread_kill(writer, signal_number);
}

// timer_settime is async-signal-safe.
void keep_renudging(bool on) {
  if (!renudge_timer_made.load()) return;
  const long every = on ? RENUDGE_EVERY_NS : 0;
  const itimerspec period{{0, every}, {0, every}};
  ::timer_settime(renudge_timer, 0, &period, nullptr);
}

extern "C" void note_interruption(int signal_number) {
  int none = 0;
  if (!requested_signal.compare_exchange_strong(none, signal_number)) return;
  nudge_log_writer(signal_number);
  keep_renudging(true);
}

// On whichever thread it lands: there it breaks off a blocked call itself,
// elsewhere it passes the stop's signal on to the writer.
extern "C" void renudge_log_writer(int) {
  const int signal_number = requested_signal.load();
  if (signal_number != 0) nudge_log_writer(signal_number);
}

void make_renudge_timer() {
  if (renudge_timer_made.load()) return;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  if (::timer_create(CLOCK_MONOTONIC, &event, &renudge_timer) == 0) renudge_timer_made.store(true);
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
  set_action(SIGALRM, renudge_log_writer);
  make_renudge_timer();
  handlers_in_place.store(true);
  set_action(SIGPIPE, SIG_IGN);
  for (const int signal_number : STOPPING_SIGNALS) {
    // nohup, or a shell's background job, meant the run not to be stopped.
    if (!is_ignored(signal_number)) set_action(signal_number, note_interruption);
  }
}

bool interruption_requested() { return requested_signal.load(std::memory_order_relaxed) != 0; }

void set_interruption_requested(bool requested) {
  requested_signal.store(requested ? SIGINT : 0);
  if (!requested) keep_renudging(false);
}

bool writes_the_log() {
  return log_writer_known.load(std::memory_order_acquire) &&
         ::pthread_equal(log_writer.load(std::memory_order_acquire), ::pthread_self());
}

void set_log_writer(bool this_thread) {
  log_writer_known.store(false, std::memory_order_release);
  if (!this_thread) return;
  log_writer.store(::pthread_self(), std::memory_order_release);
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

bool paths_have_drives() { return false; }

}  // namespace pagemigrate::platform
