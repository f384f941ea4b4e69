// The worker threads and the control timer thread.
#include "server/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>

#include "crypto/aes_cm.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/log_writer.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

using entry_function = void (*)();

void* thread_main(void* argument) {
  reinterpret_cast<entry_function>(argument)();
  return nullptr;
}

// Starts a detached thread running `entry`; no thread for a null entry.
void start(entry_function entry) {
  if (!entry) return;
  pthread_t thread;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (pthread_create(&thread, &attributes, thread_main, reinterpret_cast<void*>(entry)) != 0) {
    log_line(log_general, 0, "Could not start a thread");
  }
  pthread_attr_destroy(&attributes);
}

// Round-robin scheduling at the lowest real-time priority for the calling
// thread. The media thread takes it, and so do the SIP
// thread, the SIP timer thread and the control thread, whose work a phone
// waits for (a registration's answer passes all three): on a machine busy
// with other work they would otherwise wait their turn behind it (requests
// queued tens to hundreds of milliseconds, and shed), where their work is
// small and bounded (the SIP thread sheds what waited too long). One of
// them left at the default would wait behind the others as well, holding
// the locks they wait for. Threads started by them (the TCP and TLS
// connections', the row files' writers) inherit it. Only the media thread
// logs the outcome (`logged`): four equal lines at every start would fold
// into "Last message repeated" and tell nothing more.
void take_real_time_priority(bool logged) {
  sched_param parameter{};
  parameter.sched_priority = sched_get_priority_min(SCHED_RR);
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &parameter) != 0) {
    if (logged) log_line(log_general, 1, "Could not set scheduling priority");
  } else if (logged) {
    log_line(log_general, 5,
             str_format("Set scheduling priority to %d", str::arg_int(parameter.sched_priority)));
  }
}

// A thread's name as `top -H`, perf and the kernel's scheduler traces show
// it (at most 15 characters); the process keeps its own name.
void name_thread(char const* name) { (void)pthread_setname_np(pthread_self(), name); }

void rtp_thread_entry() {
  name_thread("vantrel media");
  aes_cm_init();
  take_real_time_priority(true);
  call_hook(sip_transport_hook, &sip_transport_hooks::run_pbxsrv_rtp);
}

void sip_thread_entry() {
  name_thread("vantrel sip");
  take_real_time_priority(false);
  call_hook(sip_transport_hook, &sip_transport_hooks::run_pbxsrv_sip);
}

void sip_timer_thread_entry() {
  name_thread("vantrel timer");
  take_real_time_priority(false);
  call_hook(sip_transport_hook, &sip_transport_hooks::run_pbxsrv_sip_timer);
}

void log_thread_entry() {
  name_thread("vantrel log");
  run_logging_loop();
}

}  // namespace

void cthread_func() {
  name_thread("vantrel control");
  take_real_time_priority(false);
  std::atomic<int> never{0};
  ctrl_timeout_queue.run(&ctrl_run_mutex, "cthread_func", never);
  // run returns only when asked to stop, which nothing does.
  for (;;) pause();
}

void yield_thread(int ms) {
  ctrl_run_mutex.unlock("yield_thread", __LINE__);
  usleep(static_cast<useconds_t>(ms) * 1000);
  ctrl_run_mutex.lock("yield_thread", __LINE__);
}

void start_threads() {
  log_line(log_general, 5, "Starting threads");
  str_mutex_set_debug(0);
  ctrl_run_mutex.set_name("ctrl_run_mutex");
  srv_run_mutex.set_name("srv_run_mutex");
  single_threaded = 0;
  call_hook(sip_transport_hook, &sip_transport_hooks::start_sip_output_queues);
  if (hook_present(sip_transport_hook, &sip_transport_hooks::run_pbxsrv_rtp))
    start(rtp_thread_entry);
  if (hook_present(sip_transport_hook, &sip_transport_hooks::run_pbxsrv_sip)) start(sip_thread_entry);
  if (hook_present(sip_transport_hook, &sip_transport_hooks::run_pbxsrv_sip_timer))
    start(sip_timer_thread_entry);
  start([] { cthread_func(); });
  start(hook_function(clients_hook, &clients_hooks::run_email_client));
  start(hook_function(clients_hook, &clients_hooks::run_web_client));
  start(hook_function(midnight_hook, &midnight_hooks::run_midnight_events));
  start(log_thread_entry);
  start(hook_function(audio_files_hook, &audio_files_hooks::audio_func));
}

}  // namespace vantrel
