// The per-thread queues of deferred datagrams and the closes that wait for
// them.
#include "net/deferred_datagrams.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/internal/send_many.h"

namespace vantrel {

namespace {

// One queued datagram: its socket, where it goes and its place among the
// queue's bytes.
struct deferred_entry {
  int fd = -1;
  socklen_t address_size = 0;
  union {
    sockaddr_in v4;
    sockaddr_in6 v6;
  } address;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The close of a descriptor waits until every queue that may name it has
// been flushed: every queue held when the close came (from its first queued
// datagram to the end of its flush), not the queues begun later, so closes
// finish under a steady stream of media too. Queues are counted by epoch in
// two slots: a queue begun in epoch e counts in `holders[e & 1]`. The epoch
// goes from e to e + 1 only when no queue of epoch e - 1 is left (its slot
// is empty), so slot e & 1 counts only queues of epoch e and the other slot
// only those of e - 1; a descriptor closed in epoch t may be named only by
// queues of epoch t or earlier, and is closed once both slots were empty
// for it.
std::atomic<uint64_t> epoch{2};
std::atomic<int> holders[2];
std::atomic<bool> closing_waits{false};  // closing_list().fds is not empty

struct closing_descriptor {
  int fd;
  uint64_t epoch;  // when it was let go
};

struct closing_descriptors {
  std::mutex mutex;                     // a leaf lock over `fds`
  std::vector<closing_descriptor> fds;  // guarded by mutex
};

// Never destroyed: a thread's queue may flush while the program exits.
closing_descriptors& closing_list() {
  static auto* list = new closing_descriptors;
  return *list;
}

std::atomic<bool (*)()> deferral{nullptr};

// Closes what no queue may name any more and moves the epoch on while
// descriptors wait for the queues of the current one. `c.mutex` held.
void close_waiting_nolock(closing_descriptors& c, std::vector<int>& now) {
  uint64_t const e = epoch.load();
  // Queues of epoch e - 1 (and earlier) are all flushed.
  if (holders[(e + 1) & 1].load() != 0) return;
  bool later = false;
  size_t kept = 0;
  for (closing_descriptor const& d : c.fds) {
    if (d.epoch < e) {
      now.push_back(d.fd);
    } else {
      later = true;
      c.fds[kept++] = d;
    }
  }
  c.fds.resize(kept);
  // Those of epoch e wait for its queues only: new queues count apart.
  if (later) epoch.store(e + 1);
  closing_waits.store(!c.fds.empty());
}

void close_waiting() {
  closing_descriptors& c = closing_list();
  std::vector<int> now;
  {
    std::lock_guard<std::mutex> guard(c.mutex);
    close_waiting_nolock(c, now);
  }
  for (int fd : now) ::close(fd);
}

class thread_queue {
 public:
  thread_queue() = default;
  thread_queue(thread_queue const&) = delete;
  thread_queue& operator=(thread_queue const&) = delete;
  // A thread that ends with datagrams queued still sends them.
  ~thread_queue() { flush(); }

  int size() const { return static_cast<int>(entries_.size()); }

  void push(int fd, ip_port const& destination, void const* bytes, int count) {
    if (entries_.size() >= static_cast<size_t>(deferred_datagram_limit)) send_all();
    if (!counted_) begin();
    deferred_entry& e = entries_.emplace_back();
    e.fd = fd;
    if (destination.adr.length() == 16) {
      ip_port_to_sockaddr_in6(destination, &e.address.v6);
      e.address_size = sizeof(sockaddr_in6);
    } else {
      ip_port_to_sockaddr_in(destination, &e.address.v4);
      e.address_size = sizeof(sockaddr_in);
    }
    e.offset = static_cast<uint32_t>(bytes_.size());
    e.length = static_cast<uint32_t>(count);
    auto const* b = static_cast<unsigned char const*>(bytes);
    bytes_.insert(bytes_.end(), b, b + count);
  }

  void flush() {
    if (!entries_.empty()) send_all();
    if (counted_) {
      counted_ = false;
      holders[slot_].fetch_sub(1);
    }
    if (closing_waits.load()) close_waiting();
    if (after_.empty()) return;
    // Work may hand over more work (or datagrams) for the next flush.
    std::vector<void (*)()> now;
    now.swap(after_);
    for (auto work : now) work();
  }

  void add_work(void (*work)()) {
    for (auto w : after_)
      if (w == work) return;
    after_.push_back(work);
  }

 private:
  // Sends the queue in order, one system call per run of up to 64
  // datagrams of one socket, and empties it (the holding stays counted).
  void send_all() {
    constexpr size_t run_limit = 64;
    mmsghdr headers[run_limit];
    iovec parts[run_limit];
    size_t i = 0;
    while (i < entries_.size()) {
      int const fd = entries_[i].fd;
      size_t n = 0;
      for (; i < entries_.size() && n < run_limit && entries_[i].fd == fd; i++, n++) {
        deferred_entry& e = entries_[i];
        parts[n] = iovec{bytes_.data() + e.offset, e.length};
        headers[n] = mmsghdr{};
        headers[n].msg_hdr.msg_name = &e.address;
        headers[n].msg_hdr.msg_namelen = e.address_size;
        headers[n].msg_hdr.msg_iov = &parts[n];
        headers[n].msg_hdr.msg_iovlen = 1;
      }
      (void)send_prepared(fd, headers, static_cast<int>(n));
    }
    entries_.clear();
    bytes_.clear();
  }

  std::vector<deferred_entry> entries_;
  std::vector<unsigned char> bytes_;
  std::vector<void (*)()> after_;  // run after the next flush
  bool counted_ = false;  // counted in holders[slot_]
  int slot_ = 0;

  // Counts the queue in the slot of the current epoch; read again when the
  // epoch moved meanwhile, so that it never counts in a slot the epoch
  // already left.
  void begin() {
    for (;;) {
      uint64_t const e = epoch.load();
      int const slot = static_cast<int>(e & 1);
      holders[slot].fetch_add(1);
      if (epoch.load() == e) {
        slot_ = slot;
        counted_ = true;
        return;
      }
      holders[slot].fetch_sub(1);
    }
  }
};

thread_local thread_queue own_queue;

}  // namespace

void set_datagram_deferral(bool (*defers)()) { deferral.store(defers); }

int send_deferrable(int fd, ip_port const& destination, void const* bytes, int count) {
  if (fd < 0 || !bytes || count <= 0 || destination.port <= 0) return 0;
  auto const defers = deferral.load(std::memory_order_relaxed);
  thread_queue& q = own_queue;
  if (defers && defers()) {
    q.push(fd, destination, bytes, count);
    return 1;
  }
  // What this thread queued before goes first (the deferral was switched
  // off meanwhile).
  if (q.size()) q.flush();
  sockaddr_storage address;
  socklen_t const size = to_sockaddr(destination, address);
  iovec part{const_cast<void*>(bytes), static_cast<size_t>(count)};
  mmsghdr header{};
  header.msg_hdr.msg_name = &address;
  header.msg_hdr.msg_namelen = size;
  header.msg_hdr.msg_iov = &part;
  header.msg_hdr.msg_iovlen = 1;
  return send_prepared(fd, &header, 1);
}

void flush_deferred_datagrams() { own_queue.flush(); }

void run_after_flush(void (*work)()) {
  auto const defers = deferral.load(std::memory_order_relaxed);
  if (defers && defers()) {
    own_queue.add_work(work);
    return;
  }
  work();
}

void close_udp_descriptor(int fd) {
  if (fd < 0) return;
  closing_descriptors& c = closing_list();
  std::vector<int> now;
  {
    std::lock_guard<std::mutex> guard(c.mutex);
    // No queue held: nothing can name it.
    if (holders[0].load() == 0 && holders[1].load() == 0) {
      ::close(fd);
      return;
    }
    c.fds.push_back(closing_descriptor{fd, epoch.load()});
    closing_waits.store(true);
    close_waiting_nolock(c, now);
  }
  for (int waited : now) ::close(waited);
}

int deferred_datagrams_waiting() { return own_queue.size(); }

int descriptors_closing() {
  closing_descriptors& c = closing_list();
  std::lock_guard<std::mutex> guard(c.mutex);
  return static_cast<int>(c.fds.size());
}

}  // namespace vantrel
