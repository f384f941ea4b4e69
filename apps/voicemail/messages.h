#pragma once
// The message store: every recorded item of an account (voice messages,
// messages to send, faxes, call recordings, queued paging recordings, e-mail
// attachments) is one `messages` row and one file under recordings/. Copies
// share their source's file; the file goes when the last row naming it goes
// (through the engine's DeleteFile). Also the paths of an account's own
// recordings and the Diversion value of a call sent to a mailbox.
//
// Everything runs on the control half with ctrl_run_mutex held. Row and
// account arguments are row ids (0: none). The clock is call control's
// (call_time_now), so tests step it.

#include "foundation/str.h"

namespace vantrel {

// The reasons of a Diversion value.
namespace diversion_reason {
inline constexpr char const* unknown = "unknown";
inline constexpr char const* user_busy = "user-busy";
inline constexpr char const* no_answer = "no-answer";
inline constexpr char const* unavailable = "unavailable";
inline constexpr char const* unconditional = "unconditional";
inline constexpr char const* time_of_day = "time-of-day";
inline constexpr char const* do_not_disturb = "do-not-disturb";
inline constexpr char const* deflection = "deflection";
inline constexpr char const* follow_me = "follow-me";
inline constexpr char const* out_of_service = "out-of-service";
inline constexpr char const* away = "away";
}  // namespace diversion_reason

// A new row of the account for the call object: `from` and `to` of the call,
// `start` now, `new` "true", the file recordings/msg<row>.<extension>, and
// `type`; the row reaches the disk once, complete. 0 when no row could be
// made. The caller starts the recording into the file.
int create_message_record(int call, int account, str const& type, str const& extension);
// The same without a call object: the values are given.
int add_message_record(int account, str const& type, str const& file, str const& from,
                       str const& to, str const& call_id);
// A copy of `source` for `account`, sharing its file. The Call-ID becomes
// "<call-id>#<account>" unless `keep_call_id`; `to` and `when` stay empty.
int copy_message_record(int account, int source, bool keep_call_id);
// Deletes the row; its file goes when no other row names it, unless the row
// was a "permanent" paging recording.
void remove_message(int row);
// Posts DeleteFile for `file` when no row names it.
void check_references(str const& file);

// The counts of list_mailbox_messages.
struct mailbox_counts {
  int new_messages = 0;
  int heard = 0;
  int urgent_new = 0;
  int urgent_heard = 0;
  int private_new = 0;
  int private_heard = 0;
};
// The account's voice messages ("vmail" rows in row order) as tokens
// "<row>:<n>" (n counts from 1 in row order), the new ones first, then the
// heard ones, one blank between tokens. A row whose file is gone and that
// is more than 60 s old is dropped on the way (its row only: no file
// deletion, no message-waiting update) and logged.
str list_mailbox_messages(int account, mailbox_counts& counts);

str comment_recording_file(int row);
str personal_greeting_file(int account, str const& greeting);
str name_recording_file(int account);
str ringback_recording_file(int account);

// Stores the call's Diversion value for the account: with the setting
// diversion_style "sip" the account's name-addr, else "<tel:name>"; then
// ";reason=<reason>;screen=no;privacy=off". Written at once.
void set_diversion(int call, int account, str const& reason);

}  // namespace vantrel
