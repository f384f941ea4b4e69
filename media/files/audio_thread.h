#pragma once
// The audio-file thread and the read cache. All disk work for audio happens
// on one thread: loading whole files into the shared read cache, releasing
// them, appending recorded data (creating the file with its header first and
// completing the header at the end), deleting and renaming. Any thread posts
// a request and returns at once; readers find loaded content by file name.
// Thread-safety: `audio_request_mutex` guards the queue and `read_cache_mutex`
// the cache; both are leaves, taken one at a time and never while waiting.

#include <list>
#include <map>

#include "foundation/hooks.h"
#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {

class write_file;

// One unit of work, copied into and out of the queue.
struct audio_request {
  enum : int { open = 0, close = 1, append = 2, remove = 3, rename = 4, stop = 5 };
  int type = 0;
  str name;            // the file name, exactly as passed
  str second;          // append: the bytes; rename: the new name
  int code = 0;        // append: format code
  int first_flag = 0;  // open: keep cached; append: create, truncate, header
  int final = 0;       // append: the last append of the file
  int total = 0;       // append: data bytes in the file after this append
  int cache_only = 0;  // delete: keep the file, drop the cache entry
  str message;         // append: passed on in FileWritten when final
  int resume = 0;      // append: first append of a recording that continues a file
};

// One cached file content.
struct read_cache {
  int count = 0;  // readers that opened and have not closed
  int keep = 0;   // keep the content after the last close
  str content;    // the whole file; empty when reading failed
};

extern mutex audio_request_mutex;
extern std::list<audio_request> audio_requests;  // guarded by audio_request_mutex
extern mutex read_cache_mutex;
extern std::map<str, read_cache> read_caches;  // guarded by read_cache_mutex

// How the end of a written file reaches call control. The default,
// `post_file_written`, logs "Media: File %s has been written" at media level
// 8 and posts the FileWritten event (Message, then File) through the engine
// control protocol (out_file_written). Tests install a recorder.
struct file_written_hooks {
  void (*file_written)(str const& message, str const& name) = nullptr;
};
extern hook_set<file_written_hooks> file_written_hook;
void post_file_written(str const& message, str const& name);

// Posting functions (any thread). read_open of a file already cached while
// no request waits or runs counts the reader at once and posts nothing.
void read_open(str const& name, int keep);
void read_close(str const& name);
void append_something(str const& message, str const& name, str const& data, int code,
                      int first_flag, int final, int total, int resume = 0);
void delete_something(str const& name, int cache_only);
// Renames the file of a recording in progress; later appends go to the new
// name (the writer's name changes at once).
void change_filename(write_file& writer, str const& new_name);

// "WAV cache: %d"; the cached names joined by ", " (any thread).
str get_audio_stat();
str get_cache_filenames();
// A shared copy of a cached content; false when not cached (yet).
bool find_cached_content(str const& name, str& content);
// Whether the cache holds the file (read or not), without copying it.
bool file_cached(str const& name);

// The thread: waits for requests and carries them out in order; runs for the
// life of the process (until a stop request). Started once at start-up.
void audio_func();
// Asks the thread to return once the requests posted before are done (an
// orderly end for tests and tools).
void stop_audio_thread();
// Carries out every queued request on the calling thread; the number done,
// or -1 when a stop request was met (the requests after it stay queued).
// The thread's own step; tests call it instead of starting the thread.
int run_audio_requests();
// Requests waiting (for the memory report).
int audio_request_count();

// The single request kinds, as the thread runs them.
void process_open_request(audio_request const& r);
void process_close_request(audio_request const& r);
void process_append_request(audio_request const& r);
void process_delete_request(audio_request const& r);
void process_rename_request(audio_request const& r);

}  // namespace vantrel
