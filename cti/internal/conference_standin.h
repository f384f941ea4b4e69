#pragma once
// Until the booked conferences land: a booking is kept as its `schedules`
// row alone (no PINs, no invitations, no call-out) and logged. Until the
// calls the system places itself land, a conference's call-outs are kept
// in a list here, and the invitations sent are only recorded.
// Thread-safety: main thread, ctrl_run_mutex held.

#include <cstdint>
#include <vector>

#include "foundation/str.h"

namespace vantrel::cti_internal {

// The new `schedules` row id; 0 when no row could be made.
int standin_create_scheduled_conference(str const& moderator, str const& room, str const& date,
                                        str const& start, str const& end, str const& name,
                                        str const& emails, str const& record, str const& mod_enter,
                                        str const& mod_exit, str const& initiate_call);

// A call-out of a booked conference to one participant: at `when` (UTC
// seconds) for the moderator `account`, of `kind` "conf_join", to the
// number, `text` the schedule's row id.
struct conference_call_out {
  int account = 0;
  str kind;
  int64_t when = 0;
  str number;
  str text;
};

// The call-outs kept, in the order they were added.
std::vector<conference_call_out>& standin_call_outs();
void standin_add_wakeup_element(int account, str const& kind, int64_t when, str const& number,
                                str const& text);
// Drops the account's call-outs of the kind whose text is `text`.
void standin_remove_wakeup_elements(int account, str const& kind, str const& text);

// The schedule rows whose invitations were sent, in order.
std::vector<int>& standin_invitations_sent();
void standin_send_conference_invitations(int schedule);

// A moment in the time zone: `date` as month/day/year (year 2000 to 2099;
// empty: today in the zone), `time` as hours[:minutes[:seconds]] with an
// optional final "PM" or "P" (any case) adding 12 hours. UTC seconds, or 0
// for a text that gives no valid moment.
int64_t standin_parse_conference_time(str const& zone, str const& date, str const& time);

}  // namespace vantrel::cti_internal
