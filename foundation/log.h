#pragma once
// The logging facility: one global log and one log per tenant domain, each
// with a level per category and a bounded list of recent entries. Global
// entries are also handed to the log writer thread (file and syslog).
// Thread-safety: any thread logs. The level tests take no lock; entries, the
// domain map and the writer's queue are guarded by `log_mutex`.

#include <time.h>

#include <atomic>
#include <list>

#include "foundation/mutex.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

constexpr int log_category_count = 18;

// Categories (the keyword is the name in a domain's log-level text).
enum log_category : int {
  log_general = 0,
  log_sip = 1,
  log_media = 2,
  log_app = 3,
  log_email = 4,
  log_webserver = 5,
  log_register = 6,
  log_snmp = 7,
  log_trunk = 8,
  log_soap = 9,
  log_tftp = 10,
  log_webclient = 11,
  log_pstn = 12,
  log_tls = 13,
  log_ldap = 14,
  log_packet_trace = 15,
  log_config = 16,
  log_lync = 17,
};

// The keyword of a category ("general", "sip", ...); "" for 15 and outside
// 0..17.
char const* log_category_keyword(int category);

// Guards every log's entries, the domain map, the writer's queue and the log
// file state. Never destroyed. Its place in the lock order:
// foundation/lock_order.h.
extern mutex& log_mutex;

// 1 while the server runs; nothing is logged while it is 0.
extern std::atomic<int> server_running;
inline std::atomic<int>& logging_active = server_running;

// One log: the recent entries (oldest first), a level per category and the
// state of repeat suppression. Entries and repeat state: under `log_mutex`;
// levels and length: single words written without it.
class log_domain {
 public:
  struct log_entry {
    int level = 0;
    atimestamp time;
    str message;
    str extra;
  };

  log_domain();
  log_domain(log_domain const&) = delete;
  log_domain& operator=(log_domain const&) = delete;

  std::list<log_entry> entries VANTREL_GUARDED_BY(log_mutex);
  std::atomic<int> levels[log_category_count];  // -1 silences a category
  std::atomic<int> length{0};                   // entries kept; < 0: no limit
  str last_message VANTREL_GUARDED_BY(log_mutex);
  str last_extra VANTREL_GUARDED_BY(log_mutex);
  int repeat_count VANTREL_GUARDED_BY(log_mutex) = 0;
  int repeat_level VANTREL_GUARDED_BY(log_mutex) = 0;
};

// 1 when the server runs, 0 <= category <= 17 and the global log's level for
// the category is at least `level`. No lock.
int log_enabled(int category, int level);
// The same test against a tenant domain's own log (domain id 1 and above).
int log_domain_enabled(int category, int level, int domain);
// Adds an entry to the global log (domain 0) or to a domain's log; an entry
// equal to the previous one (message and extra) only counts a repeat.
void log_add_message(int category, int level, int domain, str const& message,
                     str const& extra = empty_str);
// The usual way to log: adds an entry to the global log when its level for
// the category is at least `level` (log_enabled, then log_add_message).
void log_line(int category, int level, str const& message, str const& extra = empty_str);
// The same line for an object of a tenant domain: the global log as
// log_line, and the domain's own log too when `domain` is 1 or more and that
// log admits the category at that level.
void log_line_domain(int category, int level, int domain, str const& message,
                     str const& extra = empty_str);
// Whether either of those logs would take the line.
int log_wanted_domain(int category, int level, int domain);
// The step below `log_add_message`; the caller holds `log_mutex`.
void write_log(int level, int domain, str const& message, str const& extra)
    VANTREL_REQUIRES(log_mutex);

// Level from a text: a decimal integer (blanks around allowed), 5 for "true"
// in any case, otherwise 0. Categories outside 0..17 are ignored.
void set_log_level(int category, str const& text);
int get_log_level(int category);
void set_log_size(int entries);
// The log file name pattern; "$" stands for the local date YYYY-MM-DD. The
// caller must not hold `log_mutex`.
void set_log_file(str const& pattern);
str get_log_file();
void set_log_console(int on);
inline void set_log_to_stderr(int on) { set_log_console(on); }
// A second destination of global entries besides the file (the syslog
// client of net/syslog.h installs itself here while it is configured; null
// switches it off). The writer thread calls it for each entry while holding
// `log_mutex`, after the entry's file line.
using log_forward_function = void (*)(int level, str const& message, str const& extra,
                                      tm const& local);
void set_log_forward(log_forward_function forward);
// Days of log files kept by the writer (the setting `log_keep`, default 3).
// Kept in a single word so that the writer never reads the settings while it
// holds `log_mutex`; the settings registry sets it when the setting changes.
void set_log_keep(int days);
int get_log_keep();

// Empties the global log and closes the log file (reopened at the next entry).
void clear_log();
void clear_log(int domain);
void set_domain_log_length(int domain, int n);
void set_domain_log_level(int domain, int category, str const& text);

// The log records themselves; read their entries while holding `log_mutex`.
log_domain& get_global_log();
log_domain& get_domain_log(int domain);
// Entries of the global log; the caller holds `log_mutex`.
int log_entries_size() VANTREL_REQUIRES(log_mutex);

// "[<level>] YYYYMMDDhhmmss: <message>" and, when extra is not empty, a line
// feed and the extra text.
str format_log_line(int level, str const& message, str const& extra, tm const& local);

}  // namespace vantrel
