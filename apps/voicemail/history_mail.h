#pragma once
// The daily call-history e-mails: a domain's trunk calls of the last 24
// full hours (`cdrt`), and each account's own report: an extension's
// connected calls of the day (`cdre`), a group's calls of the day (`cdri`)
// or an agent queue's figures of the day. The call list goes inline into
// the templated HTML body, or as a second part ("html" or "txt" by the
// domain's `cdr_as_att`).
// Thread-safety: the midnight jobs or the web form, ctrl_run_mutex held;
// the mails leave later on the e-mail client's thread.

#include <cstdint>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// A record time ("1376784300.123": seconds since 1970, a point and the
// milliseconds; the point and the milliseconds may be missing) in
// milliseconds; false for any other text.
bool record_time_ms(str const& text, int64_t& ms);
// The start of the full hour (UTC) 24 hours before `now`, and the start of
// the full hour of `now`: a report covers [start, end).
int64_t history_window_start(int64_t now);
int64_t history_window_end(int64_t now);
// "7:05": the local hour without a leading zero and the minute.
str clock_time_text(str const& zone, int64_t time);
// "59:59" below an hour, "1:00:00" from an hour on.
str duration_text(int64_t seconds);
// "2013/08/17": the local date of `utc` in the zone.
str report_date(str const& zone, int64_t utc);
// The canonical forms of the entries of the ";"-separated list that parse
// as addresses (entries stripped of blanks, tabs, CR and LF when `strip`).
std::vector<str> report_recipients(str const& recipients, bool strip);

// The `cdrt` rows of the domain (0: all) and trunk (0: all) that ended in
// the window of `now`, oldest first. The walk goes from the newest row back
// and stops at the first row that ended before the window; a row whose end
// time does not parse is passed over.
std::vector<int> collect_trunk_records(int64_t now, int trunk, int domain);
// The domain's trunk-call e-mail ("email_cdr.htm") to each recipient.
void email_call_history(int trunk, int domain, str const& recipients, str const& mode);

// How the account lists show a From or To value: "Reception (201)", the
// number alone, or "201@other.example" for another host.
str history_party_text(int domain, str const& value);
// An account's daily report by its type; nothing at midnight for an account
// that has its own `cdr_time`.
void email_account_history(int domain, int account, str const& recipients, int at_midnight,
                           str const& mode);
// The queue report ("email_queue.htm") with the queue's figures of the day.
void email_queue_report(int account, str const& recipients, str const& mode);
// A group account's calls of the day ("email_ivr_cdr.htm").
void email_group_history(int account, str const& recipients, str const& mode);
// An extension's connected calls of the day ("email_usr_cdr.htm").
void email_extension_history(int account, str const& recipients, str const& mode);

}  // namespace vantrel
