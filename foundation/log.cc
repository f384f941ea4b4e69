// The global and per-domain logs, their levels and repeat suppression.
#include "foundation/log.h"

#include <charconv>
#include <cstdio>

#include "foundation/internal/log_state.h"
#include "foundation/never_destroyed.h"

namespace vantrel {

std::atomic<int> server_running{0};

namespace {
// Never destroyed: objects that log from their destructors at exit still
// find the lock valid.
constinit never_destroyed<mutex> log_mutex_storage;
}  // namespace

mutex& log_mutex = log_mutex_storage.value;

namespace {

char const* const category_keywords[log_category_count] = {
    "general", "sip",  "media", "app",  "email", "webserver", "register", "snmp",   "trunk",
    "soap",    "tftp", "webclient", "pstn", "tls", "ldap", "",          "config", "lync"};

bool valid_category(int category) { return category >= 0 && category < log_category_count; }

// A decimal integer with an optional minus sign and blanks or tabs around
// it; "true" in any case is 5; anything else is 0.
int parse_level(str const& text) {
  std::string_view v = text.view();
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (!v.empty() && (v.front() == '-' || (v.front() >= '0' && v.front() <= '9'))) {
    int value = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec == std::errc() && end == v.data() + v.size()) return value;
    return 0;
  }
  return text.equal_nocase("true") ? 5 : 0;
}

// The domain's record, made when missing; the caller holds log_mutex.
log_domain& domain_log_nolock(int domain) VANTREL_REQUIRES(log_mutex) {
  auto& slot = log_globals().domains[domain];
  if (!slot) slot = std::make_unique<log_domain>();
  return *slot;
}

void trim_entries(log_domain& log) VANTREL_REQUIRES(log_mutex) {
  int keep = log.length;
  if (keep < 0) return;
  while (static_cast<int>(log.entries.size()) > keep) log.entries.pop_front();
}

}  // namespace

log_domain::log_domain() {
  for (auto& level : levels) level = 0;
}

log_state& log_globals() {
  static log_state* state = new log_state;
  return *state;
}

tm log_local_time(atimestamp time) {
  time_t seconds = time.get_time();
  tm local{};
  localtime_r(&seconds, &local);
  return local;
}

char const* log_category_keyword(int category) {
  return valid_category(category) ? category_keywords[category] : "";
}

int log_enabled(int category, int level) {
  if (server_running.load(std::memory_order_relaxed) != 1 || !valid_category(category)) return 0;
  return log_globals().global.levels[category].load(std::memory_order_relaxed) >= level;
}

int log_domain_enabled(int category, int level, int domain) {
  if (server_running.load(std::memory_order_relaxed) != 1 || !valid_category(category) || domain < 1)
    return 0;
  mutex_guard guard(log_mutex, "log_domain_enabled", __LINE__);
  return domain_log_nolock(domain).levels[category].load(std::memory_order_relaxed) >= level;
}

void log_add_message(int /*category*/, int level, int domain, str const& message, str const& extra) {
  if (domain < 0) return;
  mutex_guard guard(log_mutex, "log_add_message", __LINE__);
  log_domain& log = domain == 0 ? log_globals().global : domain_log_nolock(domain);
  if (message == log.last_message && extra == log.last_extra) {
    log.repeat_count++;
    log.repeat_level = level;
    return;
  }
  log.last_message = message;
  log.last_extra = extra;
  if (log.repeat_count > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Last message repeated %d times", log.repeat_count + 1);
    log.repeat_count = 0;
    write_log(log.repeat_level, domain, str(text), empty_str);
  }
  write_log(level, domain, message, extra);
}

void log_line(int category, int level, str const& message, str const& extra) {
  if (log_enabled(category, level)) log_add_message(category, level, 0, message, extra);
}

void log_line_domain(int category, int level, int domain, str const& message, str const& extra) {
  log_line(category, level, message, extra);
  if (domain > 0 && log_domain_enabled(category, level, domain)) {
    log_add_message(category, level, domain, message, extra);
  }
}

int log_wanted_domain(int category, int level, int domain) {
  return log_enabled(category, level) ||
         (domain > 0 && log_domain_enabled(category, level, domain));
}

void write_log(int level, int domain, str const& message, str const& extra) {
  log_mutex.must_own("write_log", __LINE__);
  log_state& state = log_globals();
  log_domain::log_entry entry{level, atimestamp::now(), message, extra};
  if (domain != 0) {
    log_domain& log = domain_log_nolock(domain);
    log.entries.push_back(entry);
    trim_entries(log);
    return;
  }
  state.global.entries.push_back(entry);
  trim_entries(state.global);
  if (state.console) {
    str line = format_log_line(level, message, extra, log_local_time(entry.time));
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (!state.file_pattern.empty() || state.forward.load(std::memory_order_relaxed)) {
    state.pending.push_back(entry);
    state.wake.signal();
  }
}

void set_log_level(int category, str const& text) {
  if (!valid_category(category)) return;
  log_globals().global.levels[category] = parse_level(text);
}

int get_log_level(int category) {
  return valid_category(category) ? log_globals().global.levels[category].load() : 0;
}

void set_log_size(int entries) { log_globals().global.length = entries; }

void set_log_file(str const& pattern) {
  log_mutex.must_not_own("set_log_file", __LINE__);
  mutex_guard guard(log_mutex, "set_log_file", __LINE__);
  log_globals().file_pattern = pattern;
}

str get_log_file() {
  mutex_guard guard(log_mutex, "get_log_file", __LINE__);
  return log_globals().file_pattern;
}

void set_log_console(int on) { log_globals().console = on; }

void set_log_forward(log_forward_function forward) { log_globals().forward = forward; }

void set_log_keep(int days) { log_globals().keep_days = days; }
int get_log_keep() { return log_globals().keep_days; }

void clear_log() {
  mutex_guard guard(log_mutex, "clear_log", __LINE__);
  log_state& state = log_globals();
  if (state.file) {
    std::fclose(state.file);
    state.file = nullptr;
  }
  state.global.entries.clear();
}

void clear_log(int domain) {
  if (domain < 1) return;
  mutex_guard guard(log_mutex, "clear_log", __LINE__);
  domain_log_nolock(domain).entries.clear();
}

void set_domain_log_length(int domain, int n) {
  if (domain < 1) return;
  mutex_guard guard(log_mutex, "set_domain_log_length", __LINE__);
  domain_log_nolock(domain).length = n;
}

void set_domain_log_level(int domain, int category, str const& text) {
  if (domain < 1 || !valid_category(category)) return;
  mutex_guard guard(log_mutex, "set_domain_log_level", __LINE__);
  domain_log_nolock(domain).levels[category] = parse_level(text);
}

log_domain& get_global_log() { return log_globals().global; }

log_domain& get_domain_log(int domain) {
  mutex_guard guard(log_mutex, "get_domain_log", __LINE__);
  return domain_log_nolock(domain);
}

int log_entries_size() {
  log_mutex.must_own("log_entries_size", __LINE__);
  return static_cast<int>(log_globals().global.entries.size());
}

str format_log_line(int level, str const& message, str const& extra, tm const& local) {
  char head[96];
  std::snprintf(head, sizeof head, "[%d] %04d%02d%02d%02d%02d%02d: ", level, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  str line(head);
  line += message;
  if (!extra.empty()) {
    line += '\n';
    line += extra;
  }
  return line;
}

}  // namespace vantrel
