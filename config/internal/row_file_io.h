#pragma once
// The system calls behind row files: reading a whole file into a reused
// buffer of the thread; replacing a file through a temporary file beside it
// (written, made durable, renamed over the target); and retiring the old
// files of a batch. Names are relative to a folder descriptor (`dir`), or to
// the working folder with AT_FDCWD. No logging; errno tells why a call
// failed. Thread-safe.

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::row_file_io {

// The id of this process, asked of the system once (and again after fork).
long process_id();

// Reads the whole file into a buffer of the calling thread, valid until its
// next load; false when the file cannot be opened or read (an empty file
// gives true and an empty content).
bool load(int dir, char const* file, std::string_view& content);

// Reads at most `capacity` bytes of the file into `into` with one read;
// the number read, or -1 when the file cannot be opened or read. A result
// of `capacity` means the file may hold more. For the threads of
// run_in_parallel (no allocation). With `after`, the file's status once read
// goes there (its size -1 when it could not be had).
long load_into(int dir, char const* file, char* into, size_t capacity,
               struct stat* after = nullptr);

// Memory mapped for one task and given back whole when it ends (never kept
// by the allocator); data() is null when none could be had.
class mapped_buffer {
 public:
  explicit mapped_buffer(size_t bytes);
  ~mapped_buffer();
  mapped_buffer(mapped_buffer const&) = delete;
  mapped_buffer& operator=(mapped_buffer const&) = delete;
  char* data() const { return bytes_ > 0 ? base : nullptr; }

 private:
  char* base = nullptr;
  size_t bytes_ = 0;
};

// The temporary name for replacing `path`: the file name with a leading dot
// and ".tmp<pid>-r<n>" after it, in the same folder. The table reader removes
// those that a killed writer left behind.
std::string temporary_name(std::string_view path);

// Creates `temp` (new, mode 0600) and writes `data` to it; with `flush` the
// data is also on disk before it returns. 1 on success, 0 when the file
// could not be created, -1 when writing failed (the file is removed again).
int write_new(int dir, std::string const& temp, std::string_view data, bool flush);

// Renames `temp` over `target` (one atomic step).
bool replace(int dir, std::string const& temp, std::string const& target);

// Replacing through a spare file. Creating a file costs a new inode, and on
// a file system where row files are replaced all the time the search for a
// free inode grows long (ext4 skips recently freed ones one by one). A
// folder that is written row by row therefore keeps one hidden spare file
// of this process (`spare_name`): the new content is written into it in
// place, then spare and row file trade names in one atomic step, so the old
// row file becomes the next spare. The row file is whole at every moment.
std::string spare_name(std::string_view folder);
// Writes `data` over the spare (made when missing); with `flush` the data
// is on disk before it returns. As write_new: 1, 0 (no file), -1.
int write_spare(std::string const& spare, std::string_view data, bool flush);
// Puts the spare in the place of `target`: 1 when they traded names, 0 when
// the spare was renamed (no target yet, or a file system without the
// exchange), -1 on failure.
int trade_spare(std::string const& spare, std::string const& target);

// Makes the data of one file durable.
bool flush_file(int dir, std::string const& file);

// Makes all data of the file system holding `dir` durable (one call for
// any number of files); false also when a write-back error was seen there.
bool flush_file_system(int dir);

// Makes the entries of a folder (new names, renames) durable.
bool flush_folder(int dir);

// Deferred flushes (group commit of single row writes). A file replaced
// while the worker threads run is not flushed on the spot: its path (made
// relative to the working folder) is handed to a background thread that
// every `flush_delay_ms` makes the data of each file handed to it, and then
// its folder, durable at once. A crash of the system then loses at most the
// writes of that last interval; each file stays whole, old or new (it was
// renamed into place); a killed process loses nothing. Before the worker
// threads start (and in tools and tests that never start them) there is no
// such thread and the caller flushes at once: flush_later returns false.
constexpr int flush_delay_ms = 100;
bool flush_later(std::string path);
// Files whose deferred flush failed since the last call (and resets it).
int take_failed_flushes();
// Flushes every file handed over so far (written first, see write_later)
// before it returns.
void flush_pending();

// Deferred writes (write-behind of tables that ask for it, see
// table::write_in_background). While the worker threads run, a file's new
// content (or its removal) can be handed to the same background thread
// instead of being written by the caller: it writes the files in the order
// they were first handed over, each once with its newest content (a file
// handed over again while it waits keeps its place), every
// `flush_delay_ms`, then flushes them as above. A file that cannot be
// written is tried again in the next round. Before the worker threads start
// the caller writes itself: write_later and remove_later return false.
bool write_later(std::string path, std::string_view data);
bool remove_later(std::string path);
// Files whose deferred write failed since the last call, each once until
// it is written.
std::vector<std::string> take_failed_writes();
// Returns once every write handed over so far was tried (written, or failed
// and queued again); for readers of the files on disk.
void settle_writes();

// Retired files. Freeing the data of a file can cost far more than writing
// one (on a file system that discards freed blocks one by one, milliseconds
// each), so a batch that replaces or removes thousands of row files does not
// free the old ones on the spot: it keeps them under another name in the
// hidden folder ".retired-rows" of the working folder, and a background
// thread removes them afterwards at a bounded pace. A process stopped
// meanwhile leaves them there; the next batch removes them in the same way.

// The retired-files folder, opened (and with `make` made when missing) for
// one batch; -1 when it cannot be had (old files are then freed at once).
int open_retired_folder(bool make);
// A new name for a file in the retired folder.
std::string retired_name();
// Keeps the file `name` of `dir` as `as` in the retired folder too (a second
// name: the file itself stays where it is).
bool retire_copy(int dir, std::string const& name, int retired, std::string const& as);
// Moves the file `name` of `dir` into the retired folder.
bool retire_move(int dir, std::string const& name, int retired);

// Runs job(context, i) for every i below n, on the calling thread and on up
// to `helpers` more threads, and returns when all are done. The jobs run on
// plain threads: they may only make system calls on data prepared before
// (no allocation, no logging, no locks of the process).
void run_in_parallel(size_t n, int helpers, void (*job)(void* context, size_t i), void* context);

// As run_in_parallel, but the jobs run on `helpers` threads only (at least
// one; on this thread when none can be started) while the caller goes on:
// wait() (or the destructor) returns when all are done. One run at a time.
class parallel_jobs {
 public:
  parallel_jobs() = default;
  ~parallel_jobs() { wait(); }
  parallel_jobs(parallel_jobs const&) = delete;
  parallel_jobs& operator=(parallel_jobs const&) = delete;
  void start(size_t n, int helpers, void (*job)(void* context, size_t i), void* context);
  void wait();

  struct state {
    std::atomic<size_t> next{0};
    size_t n = 0;
    void (*job)(void*, size_t) = nullptr;
    void* context = nullptr;
  };
  state run;

 private:
  static constexpr int most_helpers = 8;
  pthread_t threads[most_helpers];
  int started = 0;
};
// Starts, unless one runs for this folder, the thread that removes the
// retired files; it waits a few seconds first (5 unless set otherwise), so
// that a start-up in progress finishes.
void remove_retired_later(int retired);
void set_retired_removal_delay(int seconds);

}  // namespace vantrel::row_file_io
