// The output of SIP connections and the writer thread.
#include "sip/transport/connection_output.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

// Texts handed to one write, straight from the queue without a copy.
constexpr int gather_limit = 64;

struct writer_state {
  std::mutex mutex;
  std::vector<std::shared_ptr<connection_output>> ready;  // guarded by mutex
  int wake_fd = -1;  // -1: the writer looks every 10 ms
  std::once_flag started;
};

// Never destroyed: the detached writer may still run while the program
// exits.
writer_state& writer() {
  static auto* state = new writer_state;
  return *state;
}

enum class write_state { done, full, failed, no_socket };

// Texts and wake-ups asked for under srv_run_mutex wait for its release.
std::atomic<bool> deferring{false};

// What a thread asked for under srv_run_mutex: a listed output to write, or
// a wake-up of the connection's thread.
struct deferred_step {
  std::shared_ptr<connection_output> output;
  bool wake = false;
};
thread_local std::vector<deferred_step> deferred_steps;

bool defer_now() {
  return deferring.load(std::memory_order_relaxed) && srv_run_mutex.owned_by_caller();
}

// One count on the wake-up descriptor, unless the output closed: its owner
// closes the descriptor only after the output.
void wake_now(connection_output& output) {
  std::lock_guard<std::mutex> guard(output.mutex);
  if (output.closed || output.wake_fd < 0) return;
  uint64_t const one = 1;
  (void)!::write(output.wake_fd, &one, sizeof one);
}

// Writes from the front of the output until the socket is full or nothing
// is left (output.mutex held).
write_state write_locked(connection_output& output) {
  if (output.closed) return write_state::done;
  if (output.fd < 0) return write_state::no_socket;
  for (;;) {
    if (output.queue.empty()) return write_state::done;
    iovec parts[gather_limit];
    int count = 0;
    int64_t offered = 0;
    for (auto it = output.queue.begin(); it != output.queue.end() && count < gather_limit;
         ++it, ++count) {
      int const skip = count == 0 ? output.front_written : 0;
      parts[count].iov_base = const_cast<unsigned char*>(it->get_bytes()) + skip;
      parts[count].iov_len = static_cast<size_t>(it->length() - skip);
      offered += it->length() - skip;
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t const sent = ::sendmsg(output.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return write_state::full;
      int const error = errno;
      if (log_enabled(log_general, 5))
        log_line(log_general, 5,
                 str_format("Could not send %d bytes to %s, error code %d",
                            str::arg_int(static_cast<int>(offered)),
                            str::arg_str(ip_adr_to_str(output.peer.adr, 1)), str::arg_int(error)));
      for (int i = 0; i < count; i++) output.queue.pop_front();
      output.front_written = 0;
      output.bytes -= offered;
      output.failed = 1;
      return write_state::failed;
    }
    output.bytes -= sent;
    int64_t left = sent;
    while (left > 0) {
      int const rest = output.queue.front().length() - output.front_written;
      if (left < rest) {
        output.front_written += static_cast<int>(left);
        break;
      }
      left -= rest;
      output.queue.pop_front();
      output.front_written = 0;
    }
    if (sent < offered) return write_state::full;
  }
}

void run_writer();

void hand_to_writer(std::shared_ptr<connection_output> const& output) {
  writer_state& w = writer();
  std::call_once(w.started, [&w] {
    w.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (w.wake_fd < 0)
      log_line(log_sip, 2,
               str_format("SIP writer: no wake-up descriptor, error %d", str::arg_int(errno)));
    std::thread(run_writer).detach();
  });
  {
    std::lock_guard<std::mutex> guard(w.mutex);
    w.ready.push_back(output);
  }
  if (w.wake_fd >= 0) {
    uint64_t const one = 1;
    (void)!::write(w.wake_fd, &one, sizeof one);
  }
}

// Writes the outputs handed over; those whose socket is full are watched
// for writability and written again when it comes. An output stays listed
// while it is here, so senders wake the writer only once for it.
void run_writer() {
  writer_state& w = writer();
  std::vector<std::shared_ptr<connection_output>> blocked;
  std::vector<std::shared_ptr<connection_output>> work;
  std::vector<pollfd> watch;
  for (;;) {
    // A closed output leaves at once: its descriptor may already be another's.
    std::erase_if(blocked, [](std::shared_ptr<connection_output> const& output) {
      std::lock_guard<std::mutex> guard(output->mutex);
      return output->closed != 0;
    });
    watch.clear();
    watch.push_back({w.wake_fd, POLLIN, 0});
    for (auto const& output : blocked) watch.push_back({output->fd, POLLOUT, 0});
    int const result = ::poll(watch.data(), watch.size(), w.wake_fd >= 0 ? -1 : 10);
    if (result < 0 && errno != EINTR) {
      log_line(log_sip, 1, str_format("SIP writer: poll failed, error %d", str::arg_int(errno)));
      ::usleep(10000);
      continue;
    }
    if (result > 0 && (watch[0].revents & POLLIN)) {
      uint64_t count = 0;
      (void)!::read(w.wake_fd, &count, sizeof count);
    }
    {
      std::lock_guard<std::mutex> guard(w.mutex);
      work.swap(w.ready);
    }
    // A full socket that turned writable (or failed, or closed) is looked
    // at again; the others keep waiting.
    size_t kept = 0;
    for (size_t i = 0; i < blocked.size(); i++) {
      if (result > 0 && watch[i + 1].revents)
        work.push_back(std::move(blocked[i]));
      else
        blocked[kept++] = std::move(blocked[i]);
    }
    blocked.resize(kept);
    for (auto& output : work) {
      std::lock_guard<std::mutex> guard(output->mutex);
      if (write_locked(*output) == write_state::full) {
        blocked.push_back(std::move(output));
        continue;
      }
      output->listed = 0;
    }
    work.clear();
  }
}

}  // namespace

int output_queue(std::shared_ptr<connection_output> const& output, str const& text,
                 int64_t limit) {
  bool hand = false;
  {
    std::lock_guard<std::mutex> guard(output->mutex);
    if (output->closed) return 0;
    if (limit > 0 && output->bytes > 0 && output->bytes + text.length() > limit) return -1;
    if (text.empty()) return 1;
    output->queue.push_back(text);
    output->bytes += text.length();
    if (!output->listed && output->fd >= 0) {
      output->listed = 1;
      hand = true;
    }
  }
  if (!hand) return 1;
  if (defer_now())
    deferred_steps.push_back({output, false});
  else
    hand_to_writer(output);
  return 1;
}

int output_flush(std::shared_ptr<connection_output> const& output) {
  bool hand = false;
  write_state state;
  {
    std::lock_guard<std::mutex> guard(output->mutex);
    state = write_locked(*output);
    if (state == write_state::full && !output->listed) {
      output->listed = 1;
      hand = true;
    }
  }
  if (hand) hand_to_writer(output);
  return state == write_state::failed ? 0 : 1;
}

void output_close(connection_output& output) {
  std::lock_guard<std::mutex> guard(output.mutex);
  output.closed = 1;
  output.queue.clear();
  output.front_written = 0;
  output.bytes = 0;
}

int64_t output_bytes_of(connection_output& output) {
  std::lock_guard<std::mutex> guard(output.mutex);
  return output.bytes;
}

bool output_failed(connection_output& output) {
  std::lock_guard<std::mutex> guard(output.mutex);
  return output.failed != 0;
}

void output_set_wake(connection_output& output, int fd) {
  std::lock_guard<std::mutex> guard(output.mutex);
  output.wake_fd = fd;
}

void output_wake(std::shared_ptr<connection_output> const& output) {
  if (defer_now())
    deferred_steps.push_back({output, true});
  else
    wake_now(*output);
}

void start_output_deferral() { deferring.store(true); }

void stop_output_deferral() { deferring.store(false); }

void write_deferred_outputs() {
  if (deferred_steps.empty()) return;
  // Swapped back and forth, so neither list allocates once grown.
  thread_local std::vector<deferred_step> steps;
  steps.swap(deferred_steps);
  for (deferred_step const& step : steps) {
    if (step.wake) {
      wake_now(*step.output);
      continue;
    }
    // Listed by this thread: it stays listed only when the writer takes
    // over a full socket.
    bool hand = false;
    {
      std::lock_guard<std::mutex> guard(step.output->mutex);
      hand = write_locked(*step.output) == write_state::full;
      if (!hand) step.output->listed = 0;
    }
    if (hand) hand_to_writer(step.output);
  }
  // The last reference to a closed output may go here, without the lock.
  steps.clear();
}

}  // namespace vantrel
