// The star-code call object and call control's entries for it.
#include "apps/features/star_code_call.h"

#include <charconv>
#include <string>
#include <string_view>

#include "apps/features/internal/lookups.h"
#include "apps/features/star_code_helpers.h"
#include "apps/features/star_code_interpreter.h"
#include "apps/features/star_code_operations.h"
#include "apps/voicemail/mailbox_call.h"
#include "apps/voicemail/mailbox_entry.h"
#include "apps/voicemail/messages.h"
#include "call_control/applications.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using namespace features_internal;

str const starcode_busy("Busy Here");
str const comfort_noise("$m/noise.wav");
char const* const text_columns[] = {"is", "if", "i1", "i2", "i3", "i4"};

str now_text() { return str(std::to_string(call_time_now().ms())); }

void set_dialog_state(int leg, str const& file, bool loop) {
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, leg, leg_dialog(leg), file,
            loop ? 1 : 0, (!file.empty() && !loop) ? 1 : 0, 0, str(), 200, str("Ok"), str(), 0);
}

// The follow-on of a state whose prompts have ended.
struct follow_on {
  char const* state;
  char const* next;
};
follow_on const follow_ons[] = {
    {"cfr6", "cfr2"},  {"cfae", "cfae1"},    {"cfbe", "cfbe1"},   {"cfne", "cfne1"},
    {"cfaa", "cfaa1"}, {"prerec", "record"}, {"wrongpin", "pin"}, {"cmbs", "cmbc"},
    {"cmbf", "cmd"},   {"rb", "cm"},
};

char const* const waiting_states[] = {"cfr1",    "cfr2", "wkw", "pin",    "ie",   "cm", "pe",
                                      "cleanup", "cmd",  "cmt", "cblist", "cmbc", "re", "ob"};

// The "record" state: the recording starts into the descriptor's file and
// its column takes the value of a made recording.
void start_recording(starcode& c) {
  recording_target const t = parse_recording_descriptor(c.i1);
  str const value = t.on_record.empty() ? t.file : t.on_record;
  if (t.file.empty() || t.row == 0 || !recordable_table(t.table)) {
    return;
  }
  table& rows = table_by_name(t.table);
  if (!rows.has_column(t.column)) return;
  str const dialog = leg_dialog(c.leg);
  post_delete_file(t.file, true);
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, c.leg, dialog, str(), 0, 0,
            0, str(), 200, str("Ok"), str(), 0);
  post_set_recording(dialog, str("prompt"), t.file, false, false, str());
  rows.set(t.row, t.column, value, true);
}

}  // namespace

bool starcode_hand_over(starcode& c) {
  str const word = c.is.word(0, ' ');
  if (word != "mailbox" && word != "mailbox_rec" && word != "readvm") return false;
  int const call = c.id;
  set_cobj_account(call, c.iu, "mailbox");
  c.id = 0;
  if (word == "mailbox") {
    set_diversion(call, c.iu, str("unconditional"));
    call_hook(call_application_hook, &call_application_hooks::mailbox_start, call, 1, str());
    return true;
  }
  mailbox m(call, 0);
  if (word == "readvm") {
    mailbox_play_one_message(m, c.i1);
  } else {
    mailbox_start_recording(m, mailbox_recording_kind::greeting);
  }
  return true;
}

bool starcode_waiting_state(str const& state) {
  for (char const* w : waiting_states) {
    if (state == w) return true;
  }
  return false;
}

str starcode_follow_on_state(str const& state) {
  for (auto const& f : follow_ons) {
    if (state == f.state) return f.next;
  }
  return str();
}

starcode::starcode(int call) : id(call) {
  leg = tables::cobjs.get(call, "leg").to_int();
  iu = tables::cobjs.get(call, "iu").to_int();
  domain = get_user_domain(iu);
  str* const members[] = {&is, &if_, &i1, &i2, &i3, &i4};
  for (int i = 0; i < 6; i++) *members[i] = loaded_[i] = tables::cobjs.get(call, text_columns[i]);
}

starcode::~starcode() {
  if (id == 0 || !tables::cobjs.has_row(id)) return;
  str const* const members[] = {&is, &if_, &i1, &i2, &i3, &i4};
  bool changed = false;
  for (int i = 0; i < 6; i++) {
    if (*members[i] == loaded_[i]) continue;
    tables::cobjs.set(id, text_columns[i], *members[i], false, true);
    changed = true;
  }
  if (changed) tables::cobjs.write_row(id, false);
}

void starcode_execute(starcode& c, str const& code, int pin_checked) {
  hangup_other_legs(c.id, c.leg, 486, starcode_busy);
  set_call_state(c.id, "connected");
  c.is = starcode_interpret(c, code, pin_checked);
  c.i4 = now_text();
  if (c.id == 0) return;
  if (starcode_hand_over(c)) return;
  c.if_ = starcode_result_prompts(c);
  starcode_play_next(c);
}

bool starcode_play_next(starcode& c) {
  str const queue = c.if_.trim(text_blanks);
  if (queue.empty()) {
    c.if_.clear();
    return false;
  }
  str const file = queue.word(0, ' ');
  c.if_ = queue.words_from(1, ' ').trim(text_blanks);
  set_dialog_state(c.leg, file, file == comfort_noise);
  return true;
}

void starcode_stop_prompt(starcode& c) { set_dialog_state(c.leg, str(), false); }

void starcode_reject(starcode& c) { hangup_call(c.id, 486, starcode_busy); }

void starcode_enter_state(starcode& c, str const& state) {
  set_call_phase(c.id, state == "prerec" || state == "deleted" ? str("dw") : str("dt"));
  if (state != c.is) c.i4 = now_text();
  str const old = c.is;
  c.is = state;
  if (state == "record") {
    start_recording(c);
    return;
  }
  if (state == "cmbc") {
    {
      starcode menu(c.id);
      starcode_execute(menu, tables::domains.get(c.domain, "code_cm"), 1);
    }
    // The nested object wrote its outcome; this one keeps only its own.
    return;
  }
  if (old == "record")
    post_set_recording(leg_dialog(c.leg), str("prompt"), str(), false, false, str());
  c.if_ = starcode_result_prompts(c);
  if (!c.if_.empty()) starcode_play_next(c);
}

void starcode_eof(starcode& c) {
  if (starcode_play_next(c)) return;
  if (starcode_waiting_state(c.is)) {
    uint64_t started = 0;
    std::string_view const text = c.i4.view();
    std::from_chars(text.data(), text.data() + text.size(), started);
    if (call_time_now().ms() > started + 20000) {
      starcode_reject(c);
    } else {
      starcode_enter_state(c, c.is);
    }
    return;
  }
  str const next = starcode_follow_on_state(c.is);
  if (!next.empty()) {
    starcode_enter_state(c, next);
    return;
  }
  if (c.is == "rec_play") {
    starcode_enter_state(c, rec_play_step(c, -1));
    return;
  }
  starcode_reject(c);
}

void starcode_hangup(starcode& c, int leg, int primary) {
  if (leg != primary && c.is != "connected") return;
  str const extension = tables::legs.get(primary, "ext");
  if (!extension.empty() && !tables::legs.get(primary, "trunk").empty()) {
    for (int other : tables::cobjs.search("ia", extension, table_max_row_id, 0, false)) {
      if (other == c.id || tables::cobjs.get(other, "type") != "orbit") continue;
      app_log(5, c.domain,
              str_format("starcode cobj %d: hangup cobj %d too", str::arg_int(c.id),
                         str::arg_int(other)));
      hangup_call(other, 486, starcode_busy);
    }
  }
  hangup_call(c.id, 486, starcode_busy);
}

int starcode_hold(starcode&) { return 1; }

void starcode_execute_call(int call, str const& code, int pin_checked) {
  if (!tables::cobjs.has_row(call)) return;
  starcode c(call);
  starcode_execute(c, code, pin_checked);
}

void starcode_on_eof(int call) {
  if (!tables::cobjs.has_row(call)) return;
  starcode c(call);
  starcode_eof(c);
}

void starcode_on_hangup(int call, int leg, int primary) {
  if (!tables::cobjs.has_row(call)) return;
  starcode c(call);
  starcode_hangup(c, leg, primary);
}

int starcode_hold_allowed(int call) {
  starcode c(call);
  return starcode_hold(c);
}

}  // namespace vantrel
