// The log writer: log files by date, their removal, and the forwarded copy.
#include "foundation/log_writer.h"

#include <cstdio>
#include <ctime>

#include "foundation/file.h"
#include "foundation/internal/log_state.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

// "YYYY-MM-DD" of a local time.
str date_text(tm const& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return str(text);
}

// The pattern with its first "$" replaced by the date.
str expand_pattern(str const& pattern, str const& date) {
  int dollar = pattern.find(str("$"));
  if (dollar < 0) return pattern;
  return pattern.leftstr(dollar) + date + pattern.midstr(dollar + 1);
}

bool is_date_text(str const& text) {
  if (text.length() != 10) return false;
  for (int i = 0; i < 10; i++) {
    int c = text[i];
    if (i == 4 || i == 7) {
      if (c != '-') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Removes every log file of the pattern whose date lies `keep` or more days
// before the local date of `now`: with 3 days kept and an entry on the 13th,
// the files of the 11th, 12th and 13th stay and all older ones go, whatever
// the hour and however long the server was stopped.
void remove_old_log_files(str const& pattern, int keep, tm const& now) {
  int dollar = pattern.find(str("$"));
  if (dollar < 0 || keep <= 0) return;
  tm limit = now;
  limit.tm_mday -= keep;
  limit.tm_hour = 12;  // noon keeps daylight-saving shifts off the date
  limit.tm_isdst = -1;
  time_t limit_time = mktime(&limit);
  tm limit_local{};
  localtime_r(&limit_time, &limit_local);
  str limit_date = date_text(limit_local);

  int slash = pattern.rfind(str("/"));
  if (slash > dollar) {
    // The date names a folder: only the file of the limit day is known.
    remove_file(expand_pattern(pattern, limit_date), 1);
    return;
  }
  str folder = slash < 0 ? str(".") : (slash == 0 ? str("/") : pattern.leftstr(slash));
  str prefix = pattern.midstr(slash + 1, dollar - slash - 1);
  str suffix = pattern.midstr(dollar + 1);
  str listing = list_directory(folder, 0);
  int pos = 0;
  while (pos < listing.length()) {
    int end = listing.midstr(pos).find(str_crlf);
    if (end < 0) break;
    str name = listing.midstr(pos, end);
    pos += end + 2;
    if (name.length() != prefix.length() + 10 + suffix.length()) continue;
    if (name.leftstr(prefix.length()) != prefix || name.rightstr(suffix.length()) != suffix) continue;
    str date = name.midstr(prefix.length(), 10);
    if (!is_date_text(date) || date > limit_date) continue;
    remove_file(slash < 0 ? name : pattern.leftstr(slash + 1) + name, 1);
  }
}

void write_one_nolock(log_state& state, log_domain::log_entry const& entry)
    VANTREL_REQUIRES(log_mutex) {
  tm local = log_local_time(entry.time);
  str name = expand_pattern(state.file_pattern, date_text(local));
  if (name != state.open_file_name) {
    if (state.file) {
      std::fclose(state.file);
      state.file = nullptr;
    }
    state.open_file_name.clear();
    if (!name.empty()) remove_old_log_files(state.file_pattern, get_log_keep(), local);
  }
  if (!name.empty() && !state.file) {
    state.file = std::fopen(name.c_str(), "ab");
    state.open_file_name = name;
  }
  if (state.file) {
    str line = format_log_line(entry.level, entry.message, entry.extra, local);
    std::fprintf(state.file, "%s\n", line.c_str());
    std::fflush(state.file);
  }
  log_forward_function const forward = state.forward.load();
  if (forward) forward(entry.level, entry.message, entry.extra, local);
}

}  // namespace

void write_pending_log_entries() {
  mutex_guard guard(log_mutex, "run_logging_loop", __LINE__);
  log_state& state = log_globals();
  // Lines logged by the file helpers during the pass join the end of the
  // list and are written in the same pass.
  while (!state.pending.empty()) {
    write_one_nolock(state, state.pending.front());
    state.pending.pop_front();
  }
}

void run_logging_loop(std::atomic<int> const& stop) {
  while (!stop) {
    log_globals().wake.wait(60000);
    write_pending_log_entries();
  }
}

void run_logging_loop() {
  for (;;) {
    log_globals().wake.wait(60000);
    write_pending_log_entries();
  }
}

void wake_log_writer() { log_globals().wake.signal(); }

}  // namespace vantrel
