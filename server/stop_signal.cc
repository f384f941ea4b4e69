#include "server/stop_signal.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/table.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/log_writer.h"
#include "foundation/mutex.h"
#include "foundation/timestamp.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

// The handler only writes the signal's number into the pipe; the stopper
// thread does the rest outside the signal's context.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int signal_number) {
  int const saved = errno;
  // A second signal of the kind ends the process at once, also while the
  // first one's writes hang on a disk.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  (void)::sigaction(signal_number, &plain, nullptr);
  auto const byte = static_cast<unsigned char>(signal_number);
  (void)!::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

// How long a stop waits for its calls to end and its trunks to unregister
// (a phone that never answers its BYE holds the stop no longer).
constexpr int stop_wait_ms = 4000;

// Ends every call (BYE, CANCEL, a final answer) and unregisters the trunks,
// then waits until the calls are gone (their records written) and the
// trunks answered, at most stop_wait_ms. The worker threads go on meanwhile:
// they send the requests, take the answers and remove the calls.
void end_calls_and_trunks() {
  int const calls = call_hook(stop_hook, &stop_hooks::end_all_calls);
  int const trunks = call_hook(stop_hook, &stop_hooks::unregister_trunks);
  if (calls > 0 || trunks > 0)
    log_line(log_general, 1,
             str_format("Stop: ending %d calls and unregistering %d trunks", str::arg_int(calls),
                        str::arg_int(trunks)));
  rtimestamp const began = rtimestamp::now();
  int left_calls = calls;
  int left_trunks = trunks;
  while ((left_calls > 0 || left_trunks > 0) &&
         rtimestamp_diff_ms(rtimestamp::now(), began) < stop_wait_ms) {
    ::usleep(20000);
    left_calls = call_hook(stop_hook, &stop_hooks::calls_left);
    left_trunks = call_hook(stop_hook, &stop_hooks::trunks_unregistering);
  }
  if (left_calls > 0 || left_trunks > 0)
    log_line(log_general, 1,
             str_format("Stop: %d calls and %d trunks did not end in time", str::arg_int(left_calls),
                        str::arg_int(left_trunks)));
}

void* stopper(void*) {
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = ::read(stop_pipe[0], &byte, 1);
  } while (n < 0 && errno == EINTR);
  int const signal_number = n == 1 ? byte : SIGTERM;
  log_line(log_general, 1,
           str_format("Stopping on signal %d", str::arg_int(signal_number)));
  end_calls_and_trunks();
  // The SIP answers already queued still leave.
  call_hook(sip_transport_hook, &sip_transport_hooks::stop_sip_output_queues);
  // Rows whose files could not be written (a full disk that has room again)
  // and what the row-file thread holds reach the disk.
  {
    mutex_guard guard(ctrl_run_mutex, "stopper", __LINE__);
    (void)retry_unwritten_rows();
  }
  write_waiting_rows();
  write_pending_log_entries();
  // Ends as the signal would have ended it without the handler.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace

void install_stop_signals() {
  if (stop_pipe[0] >= 0) return;
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    log_line(log_general, 1, "Could not make the stop pipe");
    return;
  }
  pthread_t thread;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  bool const started = pthread_create(&thread, &attributes, stopper, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    log_line(log_general, 1, "Could not start the stop thread");
    return;
  }
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT}) (void)::sigaction(signal_number, &action, nullptr);
}

}  // namespace vantrel
