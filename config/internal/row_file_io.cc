// System calls for reading and replacing row files.

#include "config/internal/row_file_io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/mutex.h"
#include "foundation/never_destroyed.h"

namespace vantrel::row_file_io {

namespace {

std::atomic<unsigned> temp_counter{0};

std::atomic<long> own_pid{0};

}  // namespace

long process_id() {
  long pid = own_pid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static bool const registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { own_pid.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  pid = static_cast<long>(::getpid());
  own_pid.store(pid, std::memory_order_relaxed);
  return pid;
}

namespace {

// The largest file read whole (as the general file loader).
constexpr size_t max_file = 0x7fffffff;

int open_for_reading(int dir, char const* file) {
  // Reading leaves the access time alone: after a write, the first read
  // would otherwise make every inode dirty again. Only the owner (or a
  // privileged process) may ask for that.
  int fd = ::openat(dir, file, O_RDONLY | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::openat(dir, file, O_RDONLY | O_CLOEXEC);
  return fd;
}

bool close_checked(int fd) {
  int saved = errno;
  bool ok = ::close(fd) == 0;
  if (ok) errno = saved;
  return ok;
}

}  // namespace

bool load(int dir, char const* file, std::string_view& content) {
  // One buffer per thread, grown as needed and never cleared.
  thread_local std::unique_ptr<char[]> buffer;
  thread_local size_t capacity = 0;
  content = {};
  int fd = open_for_reading(dir, file);
  if (fd < 0) return false;
  if (capacity == 0) {
    capacity = 16384;
    buffer = std::make_unique<char[]>(capacity);
  }
  // Row files are small: one read usually takes all of it; the next one
  // sees the end.
  size_t done = 0;
  for (;;) {
    if (capacity - done < 4096) {
      if (capacity >= max_file) {
        ::close(fd);
        return false;
      }
      size_t bigger = capacity * 2;
      auto grown = std::make_unique<char[]>(bigger);
      std::memcpy(grown.get(), buffer.get(), done);
      buffer = std::move(grown);
      capacity = bigger;
    }
    ssize_t n = ::read(fd, buffer.get() + done, capacity - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  content = std::string_view(buffer.get(), done);
  return true;
}

long load_into(int dir, char const* file, char* into, size_t capacity, struct stat* after) {
  int fd = open_for_reading(dir, file);
  if (fd < 0) return -1;
  ssize_t n;
  do {
    n = ::read(fd, into, capacity);
  } while (n < 0 && errno == EINTR);
  if (after && ::fstat(fd, after) != 0) after->st_size = -1;
  ::close(fd);
  return n < 0 ? -1 : static_cast<long>(n);
}

mapped_buffer::mapped_buffer(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  base = static_cast<char*>(p);
  bytes_ = bytes;
}

mapped_buffer::~mapped_buffer() {
  if (bytes_ > 0) ::munmap(base, bytes_);
}

std::string temporary_name(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::string temp(path.substr(0, base));
  temp += '.';
  temp.append(path.substr(base));
  temp += ".tmp";
  temp += std::to_string(process_id());
  temp += "-r";
  temp += std::to_string(temp_counter++);
  return temp;
}

namespace {

// Writes all of `data` from the start of the file on; false with errno set.
bool write_all_at_start(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int write_new(int dir, std::string const& temp, std::string_view data, bool flush) {
  int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = write_all_at_start(fd, data);
  if (ok && flush && ::fsync(fd) != 0) ok = false;
  if (!close_checked(fd)) ok = false;
  if (!ok) {
    int saved = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    errno = saved;
  }
  return ok ? 1 : -1;
}

bool replace(int dir, std::string const& temp, std::string const& target) {
  return ::renameat(dir, temp.c_str(), dir, target.c_str()) == 0;
}

std::string spare_name(std::string_view folder) {
  std::string name(folder);
  if (!name.empty() && name.back() != '/') name += '/';
  // The temporary-file form, so that another process's start removes it.
  name += ".spare.tmp";
  name += std::to_string(process_id());
  name += "-s";
  return name;
}

int write_spare(std::string const& spare, std::string_view data, bool flush) {
  int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = write_all_at_start(fd, data);
  // Cut to the new length (never to 0 first: a file cut to nothing and
  // written again is pushed to disk on close by ext4).
  if (ok && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0) ok = false;
  if (ok && flush && ::fsync(fd) != 0) ok = false;
  if (!close_checked(fd)) ok = false;
  if (!ok) {
    int saved = errno;
    ::unlink(spare.c_str());
    errno = saved;
  }
  return ok ? 1 : -1;
}

int trade_spare(std::string const& spare, std::string const& target) {
  // Only a file trades places; anything else in the way fails as a rename
  // over it would.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
    return -1;
  }
  if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return 1;
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return -1;
  return ::rename(spare.c_str(), target.c_str()) == 0 ? 0 : -1;
}

bool flush_file(int dir, std::string const& file) {
  int fd = ::openat(dir, file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  return close_checked(fd) && ok;
}

bool flush_file_system(int dir) { return ::syncfs(dir) == 0; }

bool flush_folder(int dir) { return ::fsync(dir) == 0; }

namespace {

// The files waiting for their deferred flush. Never destroyed: the thread
// outlives main.
struct flush_queue {
  // A file to replace or remove in the background; `reported` once its
  // failure was handed to take_failed_writes.
  struct file_write {
    std::string path;
    std::string data;
    bool remove = false;
    bool reported = false;
  };
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable flushed;
  std::vector<std::string> paths;  // guarded by lock
  // Files to write, in the order of their first hand-over; a file handed
  // over again while it waits keeps its place and takes the new content.
  std::vector<file_write> writes;                  // guarded by lock
  std::unordered_map<std::string, size_t> queued;  // path -> place in writes; guarded by lock
  std::vector<std::string> failed_writes;          // not yet reported; guarded by lock
  bool running = false;            // guarded by lock
  bool hurry = false;              // someone waits in flush_pending; guarded by lock
  long handed = 0;                 // paths handed over; guarded by lock
  long done = 0;                   // paths flushed (or failed); guarded by lock
  long writes_handed = 0;          // write rounds asked for; guarded by lock
  long writes_done = 0;            // write rounds finished; guarded by lock
  std::atomic<int> failed{0};
};
never_destroyed<flush_queue> flushes;

std::string folder_of(std::string const& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Flushes each distinct file, then each distinct folder, once.
int flush_paths(std::vector<std::string>& paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  int failed = 0;
  std::vector<std::string> folders;
  for (std::string const& path : paths) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file removed meanwhile has nothing left to flush.
    if (fd < 0) {
      if (errno != ENOENT) failed++;
      continue;
    }
    if (::fsync(fd) != 0) failed++;
    ::close(fd);
    folders.push_back(folder_of(path));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (std::string const& folder : folders) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::fsync(fd) != 0) failed++;
    ::close(fd);
  }
  return failed;
}

// Replaces (or removes) one file handed to write_later; false when that
// failed (errno set). A folder that went away is made again, once.
bool perform_write(flush_queue::file_write const& w) {
  if (w.remove) return ::unlink(w.path.c_str()) == 0 || errno == ENOENT;
  std::string const folder = folder_of(w.path);
  std::string const spare = spare_name(folder);
  int written = write_spare(spare, w.data, false);
  if (written == 0 && errno == ENOENT) {
    (void)::mkdir(folder.c_str(), 0700);
    written = write_spare(spare, w.data, false);
  }
  if (written == 0) return false;
  if (written < 0 || trade_spare(spare, w.path) < 0) {
    int const saved = errno;
    ::unlink(spare.c_str());
    errno = saved;
    return false;
  }
  return true;
}

// Writes what was handed over, at once and in order: an index file before
// the rows it covers. Flushes gather for `flush_delay_ms` after the first
// one of an interval (writes that come meanwhile are still made at once);
// a file that could not be written is tried again after the flush.
void* run_flushes(void*) {
  // Named for `top -H` and scheduler traces; it would carry the name of the
  // thread whose write started it.
  (void)::pthread_setname_np(::pthread_self(), "vantrel rows");
  using clock = std::chrono::steady_clock;
  flush_queue& q = flushes.value;
  std::vector<std::string> batch;
  std::vector<std::string> written;  // written here, waiting for their flush
  std::vector<flush_queue::file_write> writes;
  std::vector<flush_queue::file_write> retry;
  auto flush_due = clock::time_point::max();
  std::unique_lock<std::mutex> guard(q.lock);
  for (;;) {
    q.wake.wait(guard, [&] {
      return !q.paths.empty() || !q.writes.empty() || !written.empty() || !retry.empty();
    });
    if (!q.writes.empty()) {
      writes.swap(q.writes);
      q.queued.clear();
      long const rounds = q.writes_handed;
      size_t const before = written.size();
      guard.unlock();
      for (flush_queue::file_write& w : writes) {
        // Newer content replaces a failed write of the same file.
        auto const older = std::find_if(retry.begin(), retry.end(),
                                        [&](auto const& r) { return r.path == w.path; });
        if (older != retry.end()) {
          w.reported = older->reported;
          retry.erase(older);
        }
        if (!perform_write(w)) {
          retry.push_back(std::move(w));
        } else if (!w.remove) {
          written.push_back(std::move(w.path));
        }
      }
      writes.clear();
      guard.lock();
      for (flush_queue::file_write& w : retry) {
        if (!w.reported) q.failed_writes.push_back(w.path);
        w.reported = true;
      }
      // Their flush is waited for by flush_pending as well.
      q.handed += static_cast<long>(written.size() - before);
      q.writes_done = rounds;
      q.flushed.notify_all();
    }
    if (flush_due == clock::time_point::max())
      flush_due = clock::now() + std::chrono::milliseconds(flush_delay_ms);
    if (!q.hurry && clock::now() < flush_due) {
      q.wake.wait_until(guard, flush_due, [&] { return q.hurry || !q.writes.empty(); });
      if (!q.hurry && clock::now() < flush_due) continue;  // new writes first
    }
    q.hurry = false;
    flush_due = clock::time_point::max();
    batch.swap(q.paths);
    batch.insert(batch.end(), written.begin(), written.end());
    long const taken = static_cast<long>(batch.size());
    written.clear();
    guard.unlock();
    int const failed = flush_paths(batch);
    if (failed > 0) q.failed.fetch_add(failed);
    batch.clear();
    guard.lock();
    // Failed writes are tried again now, unless newer content for the file
    // came meanwhile (it keeps its own place).
    for (flush_queue::file_write& w : retry) {
      if (q.queued.count(w.path) != 0) continue;
      q.queued[w.path] = q.writes.size();
      q.writes.push_back(std::move(w));
      q.writes_handed++;
    }
    retry.clear();
    q.done += taken;
    q.flushed.notify_all();
  }
  return nullptr;
}

// Starts the background thread once; false when it cannot run (no worker
// threads yet, or no thread could be made). The caller holds q.lock.
bool start_flusher_nolock(flush_queue& q) {
  if (q.running) return true;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = ::pthread_attr_init(&attr) == 0;
  if (started) {
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = ::pthread_create(&thread, &attr, run_flushes, nullptr) == 0;
    ::pthread_attr_destroy(&attr);
  }
  q.running = started;
  return started;
}

// A child made by fork has no flusher thread, and the queue's lock may have
// been taken at the moment of the fork: it starts with a new queue (the old
// one's memory is left as it is).
void register_fork_handler() {
  static bool const registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { new (&flushes.value) flush_queue(); });
    return true;
  }();
  (void)registered;
}

}  // namespace

bool flush_later(std::string path) {
  if (single_threaded.load(std::memory_order_relaxed)) return false;
  register_fork_handler();
  flush_queue& q = flushes.value;
  std::lock_guard<std::mutex> guard(q.lock);
  if (!start_flusher_nolock(q)) return false;
  q.paths.push_back(std::move(path));
  q.handed++;
  q.wake.notify_one();
  return true;
}

namespace {

bool hand_write(std::string path, std::string_view data, bool remove) {
  if (single_threaded.load(std::memory_order_relaxed)) return false;
  register_fork_handler();
  flush_queue& q = flushes.value;
  std::lock_guard<std::mutex> guard(q.lock);
  if (!start_flusher_nolock(q)) return false;
  auto const it = q.queued.find(path);
  if (it != q.queued.end()) {
    flush_queue::file_write& w = q.writes[it->second];
    w.data.assign(data);
    w.remove = remove;
  } else {
    q.queued.emplace(path, q.writes.size());
    q.writes.push_back(flush_queue::file_write{std::move(path), std::string(data), remove, false});
  }
  q.writes_handed++;
  q.wake.notify_one();
  return true;
}

}  // namespace

bool write_later(std::string path, std::string_view data) {
  return hand_write(std::move(path), data, false);
}

bool remove_later(std::string path) {
  return hand_write(std::move(path), std::string_view(), true);
}

std::vector<std::string> take_failed_writes() {
  flush_queue& q = flushes.value;
  std::vector<std::string> paths;
  std::lock_guard<std::mutex> guard(q.lock);
  paths.swap(q.failed_writes);
  return paths;
}

void settle_writes() {
  flush_queue& q = flushes.value;
  std::unique_lock<std::mutex> guard(q.lock);
  if (!q.running) return;
  long const target = q.writes_handed;
  if (q.writes_done >= target) return;
  // A write that keeps failing stays queued; the wait ends with the round
  // that tried it.
  q.flushed.wait(guard, [&] { return q.writes_done >= target; });
}

int take_failed_flushes() { return flushes.value.failed.exchange(0); }

void flush_pending() {
  settle_writes();
  flush_queue& q = flushes.value;
  std::unique_lock<std::mutex> guard(q.lock);
  long const target = q.handed;
  if (q.done >= target) return;
  q.hurry = true;
  q.wake.notify_one();
  q.flushed.wait(guard, [&] { return q.done >= target; });
}

namespace {

char const retired_folder_name[] = ".retired-rows";
// Pace of the removal: one file per interval, after a first wait.
std::atomic<int> sweep_start_delay_s{5};
constexpr long sweep_interval_ns = 5'000'000;

// The folders a removing thread works on (one thread per folder).
struct sweep_slot {
  bool busy = false;
  dev_t device = 0;
  ino_t inode = 0;
};
std::mutex sweep_lock;
sweep_slot sweep_slots[8];  // guarded by sweep_lock

struct sweep_job {
  int folder;
  sweep_slot* slot;
};
sweep_job sweep_jobs[8];  // one per slot, owned by its thread while busy

// The removing thread: only system calls on the folder it was given (no
// allocation through the process's own allocator, no shared state but its
// slot).
void* sweep_retired(void* arg) {
  (void)::pthread_setname_np(::pthread_self(), "vantrel sweep");
  auto* job = static_cast<sweep_job*>(arg);
  int const folder = job->folder;
  ::sleep(static_cast<unsigned>(sweep_start_delay_s.load()));
  for (;;) {
    int listing = ::dup(folder);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
      if (listing >= 0) ::close(listing);
      break;
    }
    int removed = 0;
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (::unlinkat(folder, e->d_name, 0) == 0) removed++;
      timespec pause{0, sweep_interval_ns};
      ::nanosleep(&pause, nullptr);
    }
    ::closedir(d);
    if (removed == 0) break;
  }
  ::close(folder);
  std::lock_guard<std::mutex> guard(sweep_lock);
  job->slot->busy = false;
  return nullptr;
}

}  // namespace

void set_retired_removal_delay(int seconds) { sweep_start_delay_s.store(seconds); }

int open_retired_folder(bool make) {
  int fd = ::open(retired_folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && make && errno == ENOENT && ::mkdir(retired_folder_name, 0700) == 0) {
    fd = ::open(retired_folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  return fd;
}

std::string retired_name() {
  return std::to_string(process_id()) + "-" + std::to_string(temp_counter++);
}

bool retire_copy(int dir, std::string const& name, int retired, std::string const& as) {
  return ::linkat(dir, name.c_str(), retired, as.c_str(), 0) == 0;
}

bool retire_move(int dir, std::string const& name, int retired) {
  return ::renameat(dir, name.c_str(), retired, retired_name().c_str()) == 0;
}

void remove_retired_later(int retired) {
  struct stat st {};
  if (retired < 0 || ::fstat(retired, &st) != 0) return;
  std::lock_guard<std::mutex> guard(sweep_lock);
  int free_slot = -1;
  for (int k = 0; k < 8; k++) {
    sweep_slot const& slot = sweep_slots[k];
    if (slot.busy && slot.device == st.st_dev && slot.inode == st.st_ino) return;
    if (!slot.busy && free_slot < 0) free_slot = k;
  }
  if (free_slot < 0) return;
  int folder = ::fcntl(retired, F_DUPFD_CLOEXEC, 0);
  if (folder < 0) return;
  sweep_slot& slot = sweep_slots[free_slot];
  sweep_jobs[free_slot] = {folder, &slot};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = ::pthread_attr_init(&attr) == 0;
  if (started) {
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = ::pthread_create(&thread, &attr, sweep_retired, &sweep_jobs[free_slot]) == 0;
    ::pthread_attr_destroy(&attr);
  }
  if (!started) {
    ::close(folder);
    return;
  }
  slot = {true, st.st_dev, st.st_ino};
}

namespace {

void* run_jobs(void* arg) {
  auto* run = static_cast<parallel_jobs::state*>(arg);
  for (;;) {
    size_t i = run->next.fetch_add(1);
    if (i >= run->n) break;
    run->job(run->context, i);
  }
  return nullptr;
}

}  // namespace

void parallel_jobs::start(size_t n, int helpers, void (*job)(void*, size_t), void* context) {
  wait();
  run.next.store(0);
  run.n = n;
  run.job = job;
  run.context = context;
  if (helpers > most_helpers) helpers = most_helpers;
  if (helpers < 1) helpers = 1;
  for (int k = 0; k < helpers; k++) {
    if (::pthread_create(&threads[started], nullptr, run_jobs, &run) == 0) started++;
  }
  // Without a helper the jobs run here.
  if (started == 0) run_jobs(&run);
}

void parallel_jobs::wait() {
  for (int k = 0; k < started; k++) ::pthread_join(threads[k], nullptr);
  started = 0;
}

void run_in_parallel(size_t n, int helpers, void (*job)(void*, size_t), void* context) {
  parallel_jobs jobs;
  // Too few jobs are not worth a thread.
  if (n < 64) helpers = 0;
  if (helpers > 0) {
    jobs.start(n, helpers, job, context);
  } else {
    jobs.run.n = n;
    jobs.run.job = job;
    jobs.run.context = context;
  }
  // The calling thread takes jobs too.
  run_jobs(&jobs.run);
  jobs.wait();
}

}  // namespace vantrel::row_file_io
