// Paging groups: live paging by member calls or a multicast stream, the
// recording and static modes, and the playback of one queued message.
#include "apps/group/paging.h"

#include <set>
#include <vector>

#include "apps/attendant/neighbours.h"
#include "apps/group/internal/lookups.h"
#include "apps/voicemail/event_notices.h"
#include "apps/voicemail/messages.h"
#include "call_control/admission.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/hangup.h"
#include "call_control/ringing.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "engine_control/prompt_names.h"
#include "engine_control/start_dialog.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/wildcard.h"
#include "foundation/wrap.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

str const begin_tone("$m/page_begin.wav");
str const end_tone("$m/page_end.wav");

void hoot_log(int domain, int level, str const& message) {
  call_log(log_app, level, domain, message);
}

str intercom_alert_info() {
  return call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::ring_melody_of_type,
                   str("intercom"));
}

// The tone's path for the dialog when the file exists, else empty (logged
// when `log_missing`).
str existing_tone(hoot const& h, str const& tone, int log_missing) {
  str const path = expand_audio_files(h.dialog, tone);
  if (file_exists(path)) return path;
  if (log_missing) {
    hoot_log(h.domain, 5, str_format("File %s not found for paging", str::arg_str(path)));
  }
  return str();
}

void play_to(std::vector<str> const& dialogs, str const& list) {
  if (!dialogs.empty()) post_set_playfile_list(dialogs, list, true, false, true);
}

// The group's display name as a quoted string (RFC 3261 §25.1): a '"' or '\'
// in it is escaped.
str member_from(hoot const& h) {
  return quote_display_name(h.setting("display"), 1) + " <" + get_user_uri(h.account, 0) + ">";
}

// Starts the multicast dialog and its leg; the Call-ID goes into `i1`.
void start_multicast(hoot& h) {
  str const call_id = random_call_id();
  h.joined = call_id;
  str const display = h.setting("display");
  post_start_media_dialog(h.domain, call_id, str("ip:") + h.setting("ip"),
                          display.empty() ? str("PA") : display, h.setting("codec"));
  table& cobjs = tables::cobjs;
  create_leg(0, str(), call_id, cobjs.get(h.call, "from"), cobjs.get(h.call, "to"), h.call, 0, 0);
}

// Rings every member's registrations with the intercom alert; the number of
// legs started. `answer_timeouts`: each leg gets its own 3000 ms time-out.
int ring_members(hoot& h, std::set<int> const& members, int caller, int secure,
                 int answer_timeouts) {
  str const from = member_from(h);
  str const alert = intercom_alert_info();
  int started = 0;
  for (int member : members) {
    if (member == 0 || member == caller || !account_has_free_line(member, 1, 1)) continue;
    std::set<int> const registrations = get_user_registrations(get_cfr_account(member), str());
    if (registrations.empty()) continue;
    str const to = get_user_from_header(member, str());
    for (int leg : call_registrations(registrations, h.call, h.leg, from, to, member, secure,
                                      alert, str())) {
      started++;
      if (answer_timeouts) post_set_dialog_timeout(tables::legs.get(leg, "cid"), "3000", to, str());
    }
  }
  h.pending += started;
  return started;
}

void live_unicast(hoot& h, int caller) {
  std::set<int> members;
  for (str const& word : split_list(h.setting("ext"), ' ')) {
    int const member = group_find_account(h.domain, word);
    if (member == 0) {
      hoot_log(h.domain, 5,
               str_format("Paging: Extension %s cannot be found in domain %s",
                          str::arg_str(word), str::arg_str(get_domain_name(h.domain))));
      continue;
    }
    if (member == caller || !group_is_extension(member)) continue;
    if (get_user_registrations(member, str()).empty()) continue;
    members.insert(member);
  }
  if (members.empty()) {
    hoot_log(h.domain, 5, "Paging: No registered destinations at this moment");
    set_call_state(h.call, "idle");
    hangup_call(h.call, 404, "Not Found");
    return;
  }
  if (!check_call_limits(h.domain, static_cast<int>(members.size()))) {
    hoot_log(h.domain, 5, "Paging: Paging would cause too many active calls");
    hoot_set_state(h, "n");
    hangup_call(h.call, 503, "Service Unavailable");
    return;
  }
  post_set_dialog_state(h.leg, h.dialog, "$m/noise.wav", 1, 0, 0, str(), 200, "Ok", str(), 0);
  h.state = "i";
  int const secure = tables::legs.get(h.leg, "sec") == "true";
  if (ring_members(h, members, caller, secure, 0) > 0) {
    post_set_dialog_timeout(h.dialog, "3000", str(), str());
    return;
  }
  // Members were left but none could be rung: nothing would move the call
  // on, so it ends as a playback does.
  hangup_call(h.call, 486, "Busy Here");
}

void live_multicast(hoot& h) {
  post_set_dialog_state(h.leg, h.dialog, "$m/noise.wav", 1, 0, 0, str(), 200, "Ok", str(), 0);
  h.state = "i";
  start_multicast(h);
  post_set_dialog_state(h.leg, h.dialog, str(), 1, 0, 0, str(), 200, "Ok", str(), 0);
  post_change_rtp_dest(h.dialog, h.joined);
  set_call_state(h.call, "connected");
  hoot_set_state(h, "a");
}

std::vector<str> joined_dialogs(hoot const& h) { return split_list(h.joined, '\t'); }

void join_members(hoot const& h) {
  for (str const& d : joined_dialogs(h)) post_change_rtp_dest(h.dialog, d);
}

void drop_ringing_members(hoot const& h) {
  for (int leg : tables::legs.search("ref", decimal_text(h.call), table_max_row_id, 0, false)) {
    if (tables::legs.get(leg, "state") != "alerting") continue;
    hoot_log(h.domain, 6,
             str_format("Paging ended. Member %s is still ringing. Disconnecting now...",
                        str::arg_str(tables::legs.get(leg, "to"))));
    hangup_leg(h.call, leg, 486, "Busy Here");
  }
}

// Counts a settled member; the last one makes the members ready.
void count_down(hoot& h) {
  int const was = h.pending;
  h.pending--;
  if (was == 1) hoot_members_ready(h);
}

}  // namespace

// ---- the call object ----

hoot::hoot(int call_row, int primary) : call(call_row), leg(primary) {
  table& cobjs = tables::cobjs;
  if (leg == 0) leg = cobjs.get(call, "leg").to_int();
  if (leg != 0) dialog = tables::legs.get(leg, "id");
  account = cobjs.get(call, "iu").to_int();
  domain = get_user_domain(account);
  state = loaded_state_ = cobjs.get(call, "is");
  files = loaded_files_ = cobjs.get(call, "if");
  joined = loaded_joined_ = cobjs.get(call, "i1");
  pending = loaded_pending_ = cobjs.get(call, "i2").to_int();
  message = loaded_message_ = cobjs.get(call, "i3");
}

hoot::~hoot() {
  if (call == 0 || !tables::cobjs.has_row(call)) return;
  int changed = 0;
  auto put = [this, &changed](char const* column, str const& value, str const& loaded) {
    if (value == loaded) return;
    tables::cobjs.set(call, column, value);
    changed = 1;
  };
  put("is", state, loaded_state_);
  put("if", files, loaded_files_);
  put("i1", joined, loaded_joined_);
  put("i3", message, loaded_message_);
  if (pending != loaded_pending_) {
    tables::cobjs.set(call, "i2", decimal_text(pending));
    changed = 1;
  }
  if (changed) tables::cobjs.write_row(call, true);
}

str hoot::setting(char const* column) const {
  return tables::hoots.get(tables::users.get(account, "id").to_int(), column);
}

// ---- helpers ----

int hoot_may_page(str const& perm, int account) {
  if (perm == "*") return 1;
  if (account == 0) return 0;
  str const name = get_user_name(account);
  for (str const& pattern : split_list(perm, ' ')) {
    if (wildcard_match(name, pattern)) return 1;
  }
  return 0;
}

void hoot_set_state(hoot& h, str const& code) {
  if (code == h.state) return;
  h.state = code;
  if (code == "a") {
    if (existing_tone(h, begin_tone, 1).empty()) {
      h.state = "s";
      return;
    }
    std::vector<str> dialogs{h.dialog};
    for (str const& d : joined_dialogs(h)) dialogs.push_back(d);
    play_to(dialogs, begin_tone);
  } else if (code == "d") {
    if (existing_tone(h, end_tone, 1).empty()) {
      hangup_call(h.call, 486, "Busy Here");
      return;
    }
    play_to(joined_dialogs(h), end_tone);
  } else if (code == "pr") {
    post_set_dialog_state(h.leg, h.dialog, "$m/mb_beep.wav", 0, 1, 0, str(), 200, "Ok", str(), 0);
  } else if (code == "dr") {
    int const row = create_message_record(h.call, h.account, "page", "wav");
    if (row != 0) {
      post_set_recording(h.dialog, "page", tables::messages.get(row, "filename"), false, false,
                         str());
    }
  } else if (code == "ps") {
    post_set_dialog_state(h.leg, h.dialog, str(), 0, 1, 0, str(), 200, "Ok", str(), 0);
    hoot_members_ready(h);
  }
}

void hoot_members_ready(hoot& h) {
  if (h.state == "i") {
    set_call_phase(h.call, "dt");
    set_call_state(h.call, "connected");
    hoot_set_state(h, "a");
  } else if (h.state == "2r" || h.state == "ps1") {
    set_call_phase(h.call, "dt");
    set_call_state(h.call, "connected");
    std::vector<str> const dialogs = joined_dialogs(h);
    if (dialogs.empty()) {
      hoot_playback_failed(h.domain, h.message.to_int());
      hoot_log(h.domain, 5, "Paging: No device available for message playback");
      hangup_call(h.call, 503, "Service Unavailable");
      return;
    }
    play_to(dialogs, h.files);
  } else if (h.state == "ps") {
    set_call_phase(h.call, "dt");
    set_call_state(h.call, "connected");
    hoot_arm_max_duration(h);
    str const wavfile = h.setting("wavfile");
    if (wavfile.empty()) {
      hoot_log(h.domain, 5,
               str_format("Paging: no static file associated with the paging group %s",
                          str::arg_str(get_user_address(h.account))));
      hangup_call(h.call, 487, "Temporarily Unavailable");
      return;
    }
    std::vector<str> list;
    if (file_exists(expand_audio_files(str(), begin_tone))) list.push_back(begin_tone);
    list.push_back(wavfile);
    if (file_exists(expand_audio_files(str(), end_tone))) list.push_back(end_tone);
    h.files = join_words(list);
    hoot_page_members(h, "ps1", 0);
  }
}

void hoot_page_members(hoot& h, str const& code, int message) {
  if (h.setting("mode") == "multicast") {
    start_multicast(h);
    play_to({h.joined}, h.files);
    set_call_state(h.call, "connected");
    hoot_set_state(h, code);
    return;
  }
  std::set<int> members;
  int const with_originator = h.setting("playback") != "false";
  int originator = 0;
  if (with_originator) {
    from_to_spec const from(tables::cobjs.get(h.call, "from"));
    originator = group_find_account(h.domain, from.addr_spec().get_user());
  }
  for (str const& word : split_list(h.setting("ext"), ' ')) {
    int const member = group_find_account(h.domain, word);
    if (!with_originator && member != 0 && member == originator) continue;
    if (member != 0 && group_is_extension(member) &&
        !get_user_registrations(member, str()).empty()) {
      members.insert(member);
    } else {
      hoot_log(h.domain, 5,
               str_format("Paging: Extension %s cannot be paged in domain %s",
                          str::arg_str(word), str::arg_str(get_domain_name(h.domain))));
    }
  }
  if (with_originator) members.insert(originator);
  if (members.empty()) {
    hoot_playback_failed(h.domain, message);
    hoot_log(h.domain, 5, "Paging: No registered destinations at this moment");
    set_call_state(h.call, "idle");
    hangup_call(h.call, 404, "Not Found");
    return;
  }
  if (!check_call_limits(h.domain, static_cast<int>(members.size()))) {
    hoot_playback_failed(h.domain, message);
    hoot_log(h.domain, 5, "Paging: Paging would cause too many active calls");
    hoot_set_state(h, "n");
    hangup_call(h.call, 503, "Service Unavailable");
    return;
  }
  h.state = code;
  if (ring_members(h, members, -1, 0, 1) == 0) {
    hoot_playback_failed(h.domain, message);
    hangup_call(h.call, 486, "Busy Here");
  }
}

void hoot_arm_max_duration(hoot const& h) {
  int const seconds = tables::users.get(h.account, "max_call_duration").to_int();
  if (seconds <= 0) return;
  hoot_log(h.domain, 4,
           str_format("cobj %d: paging will be disconnected after %d seconds", str::arg_int(h.call),
                      str::arg_int(seconds)));
  int const ms = seconds > 2000000 ? 2000000000 : seconds * 1000;
  post_set_dialog_timeout(h.dialog, decimal_text(ms), "max_call_duration", str());
}

void hoot_playback_failed(int domain, int message) {
  table& messages = tables::messages;
  str const from = message != 0 ? messages.get(message, "from") : str();
  str const to = message != 0 ? messages.get(message, "to") : str();
  str const body = str_format("The system could not play back the message from %s to %s.",
                              str::arg_str(from), str::arg_str(to));
  send_event_notification(domain, setting::email_page_failure, "Page playback failed",
                          break_lines(body, 72), str());
  if (message != 0) remove_message(message);
}

// ---- events ----

void hoot_new_call(int call) {
  hoot h(call, 0);
  h.joined = str();
  hangup_other_legs(h.call, h.leg, 486, "Busy Here");
  set_call_state(h.call, "idle");
  set_call_phase(h.call, "dr");
  h.pending = 0;
  str const mode = h.setting("mode");
  str perm = h.setting("perm");
  if (perm.empty() && mode != "multicast") perm = h.setting("ext");
  int const caller = h.leg != 0 ? tables::legs.get(h.leg, "ext").to_int() : 0;
  if (!hoot_may_page(perm, caller)) {
    hoot_set_state(h, "n");
    hangup_call(h.call, 403, "Permission Denied");
    return;
  }
  str const record = h.setting("record");
  if (record == "true") {
    hoot_set_state(h, "pr");
  } else if (record == "static") {
    hoot_set_state(h, "ps");
  } else if (mode == "multicast") {
    live_multicast(h);
  } else {
    live_unicast(h, caller);
  }
}

void hoot_on_eof(int call) {
  hoot h(call, 0);
  if (h.state == "a") {
    h.state = "s";
  } else if (h.state == "pr") {
    hoot_set_state(h, "dr");
  } else {
    return;
  }
  hoot_arm_max_duration(h);
}

void hoot_on_member_leg_eof(int call, int leg) {
  hoot h(call, 0);
  if (h.state == "d") {
    hangup_leg(h.call, leg, 486, "Busy Here");
  } else if (h.state == "2r") {
    remove_message(h.message.to_int());
    h.message = str();
    hangup_call(h.call, 486, "Busy Here");
  } else if (h.state == "ps1") {
    hangup_call(h.call, 486, "Busy Here");
  }
}

void hoot_on_timeout(int call, int leg, str const& name, str const&) {
  hoot h(call, 0);
  if (name == "max_call_duration") {
    hoot_log(h.domain, 6, "Paging max call duration timeout");
    hangup_call(h.call, 486, "Busy Here");
    return;
  }
  if (h.state == "i") {
    hoot_set_state(h, "a");
    join_members(h);
  } else if (h.state == "2r" || h.state == "ps1") {
    if (tables::legs.get(leg, "state") == "connected") return;
    hoot_log(h.domain, 6,
             str_format("Paging member timeout: Looks like %s is on another call",
                        str::arg_str(name)));
    count_down(h);
  }
}

void hoot_on_hangup(int call, int leg, int primary) {
  hoot h(call, primary);
  if (leg != primary || leg == 0) return;
  set_call_phase(h.call, str());
  if (h.state == "s") {
    hoot_set_state(h, "d");
    if (tables::cobjs.has_row(h.call)) drop_ringing_members(h);
    return;
  }
  hangup_call(h.call, 486, "Busy Here");
}

void hoot_on_ringing(int call, dialog_response_input const&) {
  hoot const h(call, 0);
  if (h.state == "i") set_call_state(call, "alerting");
}

void hoot_on_answer(int call, dialog_response_input const& event) {
  hoot h(call, 0);
  int const leg = leg_of_dialog(event.call_id);
  if (leg == 0) return;
  if (!h.dialog.empty()) post_change_rtp_dest(h.dialog, event.call_id);
  h.joined = h.joined.empty() ? event.call_id : h.joined + "\t" + event.call_id;
  tables::legs.set(leg, "state", "connected", true);
  count_down(h);
}

void hoot_on_failure(int call, int, dialog_response_input const& event) {
  hoot h(call, 0);
  if (leg_of_dialog(event.call_id) == 0) return;
  count_down(h);
}

int hoot_hold_allowed(int) { return 0; }

}  // namespace vantrel
