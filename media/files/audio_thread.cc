// The audio-file thread: the request queue, the read cache and the five
// kinds of request.
#include "media/files/audio_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine_control/playback.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/files/audio_file.h"
#include "media/files/wav.h"
#include "server/startup.h"

namespace vantrel {

mutex audio_request_mutex;
std::list<audio_request> audio_requests;
mutex read_cache_mutex;
std::map<str, read_cache> read_caches;

namespace {

semaphore audio_semaphore;  // one signal per posted request
bool audio_busy = false;    // a taken request is being carried out; guarded by audio_request_mutex

void post(audio_request const& r) {
  {
    mutex_guard guard(audio_request_mutex, "audio_post", __LINE__);
    audio_requests.push_back(r);
  }
  audio_semaphore.signal();
}

// Whether no request waits or runs: what a poster does now then happens as
// if its own request were the next one carried out.
bool audio_idle() {
  mutex_guard guard(audio_request_mutex, "audio_idle", __LINE__);
  return audio_requests.empty() && !audio_busy;
}

// Another reader of a cached file: the count the open request would raise.
bool share_cached(str const& name) {
  mutex_guard guard(read_cache_mutex, "share_cached", __LINE__);
  auto it = read_caches.find(name);
  if (it == read_caches.end()) return false;
  it->second.count++;
  return true;
}

void drop_cache_entry(str const& name) {
  mutex_guard guard(read_cache_mutex, "drop_cache_entry", __LINE__);
  read_caches.erase(name);
}

bool has_header(int code) {
  return code == wav_code_pcm || code == wav_code_ulaw || code == wav_code_gsm;
}

// Writes all bytes; false on a short or failed write.
bool write_all(int fd, unsigned char const* data, int n) {
  while (n > 0) {
    ssize_t const done = ::write(fd, data, static_cast<size_t>(n));
    if (done <= 0) return false;
    data += done;
    n -= static_cast<int>(done);
  }
  return true;
}

}  // namespace

hook_set<file_written_hooks> file_written_hook(file_written_hooks{post_file_written});


void post_file_written(str const& message, str const& name) {
  log_line(log_media, 8, str_format("Media: File %s has been written", str::arg_str(name)));
  out_file_written(message, name);
}

// ---- posting -------------------------------------------------------------------------

void read_open(str const& name, int keep) {
  // A file already cached needs no disk work: its reader is counted here,
  // without waking the thread. Only when nothing is queued or running, so
  // that a queued delete, rename or append still comes first.
  if (audio_idle() && share_cached(name)) return;
  audio_request r;
  r.type = audio_request::open;
  r.name = name;
  r.first_flag = keep;
  post(r);
}

void read_close(str const& name) {
  audio_request r;
  r.type = audio_request::close;
  r.name = name;
  post(r);
}

void append_something(str const& message, str const& name, str const& data, int code,
                      int first_flag, int final, int total, int resume) {
  audio_request r;
  r.type = audio_request::append;
  r.message = message;
  r.name = name;
  r.second = data;
  r.code = code;
  r.first_flag = first_flag;
  r.final = final;
  r.total = total;
  r.resume = resume;
  post(r);
}

void delete_something(str const& name, int cache_only) {
  audio_request r;
  r.type = audio_request::remove;
  r.name = name;
  r.cache_only = cache_only;
  post(r);
}

void change_filename(write_file& writer, str const& new_name) {
  audio_request r;
  r.type = audio_request::rename;
  r.name = writer.name;
  r.second = new_name;
  post(r);
  writer.name = new_name;
}

// ---- queries ---------------------------------------------------------------------------

str get_audio_stat() {
  mutex_guard guard(read_cache_mutex, "get_audio_stat", __LINE__);
  return str_format("WAV cache: %d", str::arg_int(static_cast<int>(read_caches.size())));
}

str get_cache_filenames() {
  mutex_guard guard(read_cache_mutex, "get_cache_filenames", __LINE__);
  str out;
  for (auto const& [name, entry] : read_caches) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

bool file_cached(str const& name) {
  mutex_guard guard(read_cache_mutex, "file_cached", __LINE__);
  return read_caches.count(name) > 0;
}

bool find_cached_content(str const& name, str& content) {
  mutex_guard guard(read_cache_mutex, "find_cached_content", __LINE__);
  auto it = read_caches.find(name);
  if (it == read_caches.end()) return false;
  content = it->second.content;
  return true;
}

int audio_request_count() {
  mutex_guard guard(audio_request_mutex, "audio_request_count", __LINE__);
  return static_cast<int>(audio_requests.size());
}

// ---- the thread ---------------------------------------------------------------------------

void process_open_request(audio_request const& r) {
  {
    mutex_guard guard(read_cache_mutex, "process_open_request", __LINE__);
    auto it = read_caches.find(r.name);
    if (it != read_caches.end()) {
      it->second.count++;
      return;
    }
  }
  // Only this thread adds entries, so loading without the lock is safe.
  str const content = load_file(r.name);
  mutex_guard guard(read_cache_mutex, "process_open_request", __LINE__);
  read_cache& entry = read_caches[r.name];
  entry.content = content;
  // A file that could not be read is not kept past its last reader: once
  // it appears on disk, the next open loads it.
  entry.keep = content.empty() ? 0 : r.first_flag;
  entry.count = 1;
}

void process_close_request(audio_request const& r) {
  mutex_guard guard(read_cache_mutex, "process_close_request", __LINE__);
  auto it = read_caches.find(r.name);
  if (it == read_caches.end()) {
    log_line(log_media, 2,
             str_format("audio: File %s not found in the cache for closing", str::arg_str(r.name)));
    return;
  }
  if (--it->second.count == 0 && !flash_mode && !it->second.keep) read_caches.erase(it);
}

void process_append_request(audio_request const& r) {
  log_line(log_media, 9,
           str_format("Media append %s %d init=%S final=%S codec=%d total=%d", str::arg_str(r.name),
                      str::arg_int(r.second.length()), str::arg_cstr(r.first_flag ? "true" : ""),
                      str::arg_cstr(r.final ? "true" : ""), str::arg_int(r.code),
                      str::arg_int(r.total)));
  bool written = false;
  int const flags = O_RDWR | O_CLOEXEC | (r.first_flag ? O_CREAT | O_TRUNC : 0);
  int const fd = ::open(r.name.c_str(), flags, 0666);
  if (fd < 0) {
    log_line(log_media, 2, str_format("Could not append media to file %s", str::arg_str(r.name)));
  } else {
    written = true;
    // A recording that continues a complete file first drops its pad byte.
    if (r.resume && !r.first_flag && has_header(r.code) && !cut_wav_pad(fd)) written = false;
    lseek(fd, 0, SEEK_END);
    bool ok = true;
    if (r.first_flag) {
      str const header = wav_header(r.code);
      ok = write_all(fd, header.get_bytes(), header.length());
    }
    if (ok && !r.second.empty()) ok = write_all(fd, r.second.get_bytes(), r.second.length());
    if (!ok)
      log_line(log_media, 2, str_format("Could not append media to file %s", str::arg_str(r.name)));
    // The header of a finished recording describes all the data in the file.
    if (r.final && has_header(r.code) && !complete_wav_file(fd, r.code)) written = false;
    ::close(fd);
  }
  drop_cache_entry(r.name);
  if (!r.final) return;
  if (written) {
    call_hook(file_written_hook, &file_written_hooks::file_written, r.message, r.name);
  } else {
    log_line(log_media, 2, str_format("Media: File %s could not be written", str::arg_str(r.name)));
  }
}

void process_delete_request(audio_request const& r) {
  if (!r.cache_only) remove_file(r.name, 1);
  drop_cache_entry(r.name);
  log_line(log_media, 7,
           str_format(r.cache_only ? "Media: Dropped %s from the audio cache"
                                   : "Media: Deleted %s and dropped it from the audio cache",
                      str::arg_str(r.name)));
}

void process_rename_request(audio_request const& r) {
  create_directories(r.second);
  rename_file(r.name, r.second);
  drop_cache_entry(r.name);
}

int run_audio_requests() {
  int done = 0;
  audio_request_mutex.lock("run_audio_requests", __LINE__);
  while (!audio_requests.empty()) {
    audio_request const r = audio_requests.front();
    audio_requests.pop_front();
    audio_busy = r.type != audio_request::stop;
    audio_request_mutex.unlock("run_audio_requests", __LINE__);
    if (r.type == audio_request::stop) return -1;
    switch (r.type) {
      case audio_request::open:
        process_open_request(r);
        break;
      case audio_request::close:
        process_close_request(r);
        break;
      case audio_request::append:
        process_append_request(r);
        break;
      case audio_request::remove:
        process_delete_request(r);
        break;
      case audio_request::rename:
        process_rename_request(r);
        break;
      default:
        break;
    }
    done++;
    audio_request_mutex.lock("run_audio_requests", __LINE__);
    audio_busy = false;
  }
  audio_request_mutex.unlock("run_audio_requests", __LINE__);
  return done;
}

void audio_func() {
  for (;;) {
    audio_semaphore.wait();
    if (run_audio_requests() < 0) return;
  }
}

void stop_audio_thread() {
  audio_request r;
  r.type = audio_request::stop;
  post(r);
}

}  // namespace vantrel
