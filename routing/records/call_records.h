#pragma once
// The record of every ended call leg: the values computed once when call
// control removes a leg, the rows they leave in `recs`, `cdrt` and `cdre`,
// the purges that keep the record tables within their age and size limits,
// and the time texts of the records.
// Thread-safety: the caller holds ctrl_run_mutex (table access).

#include <cstdint>

#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

// The values of one leg (all texts as stored unless said otherwise).
struct call_record {
  str primary_call;    // `cobjs`.`cdrid`, else the call object's id
  str call_id;         // SIP Call-ID of the leg
  str leg_direction;   // "in" when the far side set the leg up, else "out"
  str direction;       // "I" or "O"
  str start, connect, end;  // wall-clock time texts; connect empty: not answered
  str call_object;     // `cobjs`.`id`
  str from, to;        // of the call object
  str leg_to;          // the leg's own To
  str cmc;
  str remote;          // the far side's number or user
  str local;           // name of the local account; empty when none
  str local_account;   // `legs`.`cu` as stored
  str cost;
  str ip;
  str type;            // call object type
  str account;         // `cobjs`.`iu`
  str recordings, recording_users;  // blank-separated, same positions
  str ivr_extension;   // name of the account an application handed on to
  str quality_report;
  str codec;
  str trunk;           // trunk id as stored; non-empty marks a trunk leg
  str trunk_name;      // empty unless the trunk id is a number
  int extension = 0;
  int domain = 0;
  str language;
  str phase_start;     // whole seconds
  int mos = 127;       // tenths, 10..50; 127 for none
  int talk = 0;        // seconds from connect to end; 0 unanswered
  str idle;            // seconds since the extension's previous answered call, or empty
  str wait, ring, hold;  // seconds, or empty
};

// The record of the leg of the call object, ending at `end`. Rows that are
// gone read as empty texts.
call_record read_call_record(int call, int leg, atimestamp end);

// Computes the leg's record, writes its rows (recordings, trunk leg,
// extension leg), purges the tables, feeds the quality graphs, notifies the
// extension's call-list subscribers and mails the record when the extension
// asks, then hands the record on to delivery. Called for every removed leg.
void write_call_record(int call, int leg);

// MOS in tenths from a voice-quality report (the MOSCQ estimates of the
// local and remote blocks, averaged when both are usable), 127 when the
// text has none in 1.0 .. 5.0.
int mos_from_quality_report(str const& report);

// Keeps a record table within its limits, at most 250 + 250 deletions per
// call: rows whose time column is empty or older than `keep` (a duration
// text such as "7d"; empty or 0: no age limit) go first, with the `recs`
// rows and files of their call (column `call_column`, when named) while
// `delete_rec` is "true"; then the oldest rows beyond `max_cdr_num` (empty
// or not a number: 25000), without their recordings.
void purge_old_rows(str const& keep, atimestamp now, str const& table_name,
                    str const& time_column, str const& call_column);

// Local time in the zone (empty: GMT) as 14 digits "YYYYMMDDhhmmss".
str format_time_compact(int64_t seconds, str const& zone);
// "YYYY-MM-DD hh:mm:ss" in the zone; empty for 0.
str format_time_readable(int64_t seconds, str const& zone);

// Mails one `cdre` row to its extension's own address: a text part with
// the parties and times and, when the row has one, the quality report.
void email_extension_cdr(int row);

}  // namespace vantrel
