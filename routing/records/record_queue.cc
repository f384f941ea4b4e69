// The queues of call records for collectors: see record_queue.h.
#include "routing/records/record_queue.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>

#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timeout.h"
#include "routing/records/neighbours.h"

namespace vantrel {

namespace {

constexpr int default_queue_size = 10000;
constexpr int first_pause_s = 5;
constexpr int longest_pause_s = 300;
constexpr int resume_delay_s = 5;
char const record_suffix[] = ".cdr";
char const destination_file[] = "destination";

// One destination's records on their way.
struct record_queue {
  cdr_destination destination;
  str folder;                // "cdrqueue/<md5 of the key>"
  std::deque<int> waiting;   // serials on disk, oldest first
  int next_serial = 1;
  int sending = 0;           // serial of the record under way; 0 none
  int failures = 0;          // attempts in a row without an answer
  timeout retry;             // the next attempt after a failure
};

// Keyed by cdr_queue_key; guarded by ctrl_run_mutex.
std::map<str, record_queue>& queues() {
  static std::map<str, record_queue>* all = new std::map<str, record_queue>;
  return *all;
}

timeout resume_timer;

void queue_log(int level, int domain, str const& message) {
  if (log_enabled(log_soap, level) || (domain >= 1 && log_domain_enabled(log_soap, level, domain))) {
    log_line_domain(log_soap, level, domain, message);
  }
}

int queue_size_limit() {
  str const text = ctrl_read_registry(setting::cdr_queue_size).trim(str_whitespace);
  int const limit = text.is_number() ? text.to_int() : 0;
  return limit > 0 ? limit : default_queue_size;
}

str record_path(record_queue const& q, int serial) {
  return str_format("%s/%010d%S", str::arg_str(q.folder), str::arg_int(serial),
                    str::arg_cstr(record_suffix));
}

// The serial of a record file name; 0 for any other name.
int serial_of(str const& name) {
  int const suffix = static_cast<int>(sizeof record_suffix) - 1;
  if (name.length() <= suffix || name.rightstr(suffix) != record_suffix) return 0;
  str const digits = name.leftstr(name.length() - suffix);
  int value = 0;
  char const* begin = digits.c_str();
  char const* end = begin + digits.length();
  auto const [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end && value > 0 ? value : 0;
}

// The queue of the destination, read from its folder when first used.
record_queue& queue_of(cdr_destination const& d) {
  str const key = cdr_queue_key(d);
  auto [it, fresh] = queues().try_emplace(key);
  record_queue& q = it->second;
  if (!fresh) return q;
  q.destination = d;
  q.folder = str_format("%S/%s", str::arg_cstr(cdr_queue_folder), str::arg_str(md5_hex(key)));
  for (str const& line : split_list(list_directory(q.folder), '\n')) {
    int const serial = serial_of(line.trim(str_whitespace));
    if (serial > 0) q.waiting.push_back(serial);
  }
  std::sort(q.waiting.begin(), q.waiting.end());
  if (!q.waiting.empty()) q.next_serial = q.waiting.back() + 1;
  return q;
}

void send_next(record_queue& q);

void retry_queue(str const& key) {
  auto it = queues().find(key);
  if (it != queues().end()) send_next(it->second);
}

// Drops the oldest record that is not under way.
void drop_oldest(record_queue& q) {
  auto victim = q.waiting.begin();
  if (victim != q.waiting.end() && *victim == q.sending) ++victim;
  if (victim == q.waiting.end()) return;
  remove_file(record_path(q, *victim), 1);
  q.waiting.erase(victim);
  queue_log(2, 0, str_format("CDR: %s holds %d records, the oldest dropped",
                             str::arg_str(q.destination.whole), str::arg_int(queue_size_limit())));
}

// The answer's outcome: delivered, refused for good (the record goes too),
// or to try again.
enum class answer_kind { delivered, refused, again };

answer_kind kind_of(cdr_request const& how, int code) {
  if (how.plain) return code == 200 ? answer_kind::delivered : answer_kind::again;
  if (code >= 200 && code <= 299) return answer_kind::delivered;
  // A collector that has no place for the record now, or a proxy in front
  // of one that is away: later. Other 4xx and 3xx answers would never
  // change: the record goes.
  if (code == 0 || code >= 500 || code == 408 || code == 429 || code < 200) return answer_kind::again;
  return answer_kind::refused;
}

void send_next(record_queue& q) {
  if (q.sending != 0) return;
  cdr_request how;
  if (!cdr_request_of(q.destination, how)) return;
  bool const client = how.plain
                          ? hook_present(records_http_hook, &records_http_hooks::plain_client_request)
                          : hook_present(records_http_hook, &records_http_hooks::http_client_request);
  if (!client) return;  // no client: the records wait on disk
  while (!q.waiting.empty()) {
    int const serial = q.waiting.front();
    str const text = load_file(record_path(q, serial), 1);
    int const newline = text.find(str("\n"));
    if (newline < 0) {
      queue_log(2, 0, str_format("CDR: record %s of %s unreadable, dropped",
                                 str::arg_str(record_path(q, serial)),
                                 str::arg_str(q.destination.whole)));
      remove_file(record_path(q, serial), 1);
      q.waiting.pop_front();
      continue;
    }
    int const domain = text.leftstr(newline).to_int();
    str const body = text.midstr(newline + 1);
    q.sending = serial;
    str const key = cdr_queue_key(q.destination);
    if (how.plain) {
      call_hook(records_http_hook, &records_http_hooks::plain_client_request, domain, key,
                how.host, body, cdr_queue_answer);
    } else {
      call_hook(records_http_hook, &records_http_hooks::http_client_request, domain, key,
                how.scheme, how.host, how.path, str("POST"), body, how.headers, cdr_queue_answer);
    }
    return;
  }
}

}  // namespace

str cdr_queue_key(cdr_destination const& d) { return d.scheme + ":" + d.address; }

void keep_call_record(cdr_destination const& d, int domain, str const& text) {
  ctrl_run_mutex.must_own("keep_call_record", __LINE__);
  cdr_request how;
  if (!cdr_request_of(d, how)) return;
  if (how.host.empty()) {
    // No collector to wait for: the client refuses it with its own line.
    call_hook(records_http_hook, &records_http_hooks::http_client_request, domain,
              cdr_queue_key(d), how.scheme, how.host, how.path, str("POST"), text, how.headers,
              nullptr);
    return;
  }
  record_queue& q = queue_of(d);
  int const limit = queue_size_limit();
  while (static_cast<int>(q.waiting.size()) >= limit && q.waiting.size() > (q.sending ? 1u : 0u)) {
    drop_oldest(q);
  }
  int const serial = q.next_serial++;
  str const path = record_path(q, serial);
  if (q.waiting.empty() && !file_exists(str_format("%s/%S", str::arg_str(q.folder),
                                                   str::arg_cstr(destination_file)))) {
    (void)save_file(d.whole, str_format("%s/%S", str::arg_str(q.folder),
                                        str::arg_cstr(destination_file)));
  }
  if (!save_file(str_format("%d\n", str::arg_int(domain)) + text, path)) {
    queue_log(2, domain, str_format("CDR: could not keep a record for %s, sent once without it",
                                    str::arg_str(d.whole)));
    if (how.plain) {
      call_hook(records_http_hook, &records_http_hooks::plain_client_request, domain, str(),
                how.host, text, nullptr);
    } else {
      call_hook(records_http_hook, &records_http_hooks::http_client_request, domain, str(),
                how.scheme, how.host, how.path, str("POST"), text, how.headers, nullptr);
    }
    return;
  }
  q.waiting.push_back(serial);
  // A new record is the moment to try a collector that was away again.
  if (q.sending == 0) {
    q.retry.clear();
    send_next(q);
  }
}

void cdr_queue_answer(str const& key, int code) {
  ctrl_run_mutex.must_own("cdr_queue_answer", __LINE__);
  auto it = queues().find(key);
  if (it == queues().end() || it->second.sending == 0) return;
  record_queue& q = it->second;
  int const serial = q.sending;
  q.sending = 0;
  cdr_request how;
  (void)cdr_request_of(q.destination, how);
  answer_kind const kind = kind_of(how, code);
  if (kind == answer_kind::again) {
    q.failures++;
    if (q.failures == 1) {
      queue_log(3, 0, str_format("CDR: %s does not take records (%d), %d waiting",
                                 str::arg_str(q.destination.whole), str::arg_int(code),
                                 str::arg_int(static_cast<int>(q.waiting.size()))));
    }
    int const shift = std::min(q.failures - 1, 10);
    int const pause = std::min(first_pause_s << shift, longest_pause_s);
    q.retry.callback(ctrl_timeout_queue, sec_to_ns(pause), callback_argument(retry_queue, key));
    return;
  }
  if (kind == answer_kind::refused) {
    queue_log(3, 0, str_format("CDR: %s refused a record with %d, dropped",
                               str::arg_str(q.destination.whole), str::arg_int(code)));
  }
  remove_file(record_path(q, serial), 1);
  auto const at = std::find(q.waiting.begin(), q.waiting.end(), serial);
  if (at != q.waiting.end()) q.waiting.erase(at);
  if (q.failures > 0) {
    queue_log(4, 0, str_format("CDR: %s takes records again, %d waiting",
                               str::arg_str(q.destination.whole),
                               str::arg_int(static_cast<int>(q.waiting.size()))));
  }
  q.failures = 0;
  send_next(q);
}

void resume_cdr_queues() {
  ctrl_run_mutex.must_own("resume_cdr_queues", __LINE__);
  for (str const& line : split_list(list_directory(str(cdr_queue_folder)), '\n')) {
    str const name = line.trim(str_whitespace);
    if (name.empty() || name[0] == '.') continue;
    str const text = load_file(str_format("%S/%s/%S", str::arg_cstr(cdr_queue_folder),
                                          str::arg_str(name), str::arg_cstr(destination_file)),
                               1)
                         .trim(str_whitespace);
    if (text.empty()) continue;
    int const colon = text.find(str(":"));
    cdr_destination d;
    d.whole = text;
    d.scheme = (colon < 0 ? text : text.leftstr(colon)).to_lower();
    d.address = colon < 0 ? str() : text.midstr(colon + 1).trim_left('/');
    record_queue& q = queue_of(d);
    if (!q.waiting.empty()) {
      queue_log(4, 0, str_format("CDR: %d records of an earlier run wait for %s",
                                 str::arg_int(static_cast<int>(q.waiting.size())),
                                 str::arg_str(d.whole)));
    }
    send_next(q);
  }
}

void schedule_cdr_queue_resume() {
  resume_timer.callback(ctrl_timeout_queue, sec_to_ns(resume_delay_s),
                        callback_argument(resume_cdr_queues));
}

int cdr_queue_length(str const& key) {
  auto it = queues().find(key);
  return it == queues().end() ? 0 : static_cast<int>(it->second.waiting.size());
}

void clear_cdr_queues() { queues().clear(); }

}  // namespace vantrel
