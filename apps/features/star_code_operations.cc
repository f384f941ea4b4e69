// The star codes that move calls, tap them or record prompts.
#include "apps/features/star_code_operations.h"

#include <set>
#include <vector>

#include "apps/features/internal/lookups.h"
#include "apps/features/permissions.h"
#include "apps/features/star_code_call.h"
#include "apps/features/star_code_helpers.h"
#include "apps/group/park_orbit.h"
#include "apps/group/pickup.h"
#include "apps/voicemail/mailbox_call.h"
#include "apps/voicemail/mailbox_entry.h"
#include "call_control/applications.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/wildcard.h"
#include "routing/outbound/number_forms.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using namespace features_internal;

str const unavailable("unavail");
str const busy_here("Busy Here");

int account_row(int account) { return tables::users.get(account, "id").to_int(); }

// The conference room the caller's calls gather in: the named one, or the
// domain's first open room; 0 when none is open.
int open_room(starcode const& call, str const& rest) {
  auto open = [](int room) {
    return room != 0 && tables::users.get(room, "type") == "conferences" &&
           tables::conferences.get(account_row(room), "type") == "open";
  };
  if (!rest.empty()) {
    int const room = find_account(call.domain, rest);
    return open(room) ? room : 0;
  }
  for (int room : domain_accounts_of_type(call.domain, "conferences")) {
    if (open(room)) return room;
  }
  return 0;
}

void join_room(int call_object, int room) {
  set_cobj_account(call_object, room, "conference");
  call_hook(call_application_hook, &call_application_hooks::conference_new_call, call_object);
}

// Drops the leg from its call: the call's other party becomes the primary
// leg. That party, 0 when the call has none left.
int drop_from_call(int leg) {
  int const c = tables::legs.get(leg, "ref").to_int();
  int const party = c == 0 ? 0 : other_active_leg(c, leg);
  if (party == 0) return 0;
  tables::cobjs.set(c, "leg", decimal(party), true);
  hangup_other_legs(c, party, 486, busy_here);
  return party;
}

void route_for(int caller, int call_object, str const& destination, int domain) {
  route_call_to_account(caller, dial_plan_of_account(caller), call_object,
                        make_domain_uri(destination, domain).serialize(), str());
}

struct tap_lines {
  char const* mode;
  char const* not_found;
  char const* denied;
  char const* no_call;
};
tap_lines const tap_modes[] = {
    {"barge", "Call barge in to %s failed, user not found",
     "Call barge in to %s failed, permission denied", "Call barge in: No call found"},
    {"teach", "Teach to %s failed, user not found", "Teach to %s failed, permission denied",
     "Teach: No call found"},
    {"listen", "Listen to %s failed, user not found", "Listen to %s failed, permission denied",
     "Listen: No call found"},
};

// The own mailbox refuses recordings when it is off.
bool mailbox_off(int account) {
  return extension_value(account, "mb_enable") == "false" ||
         extension_value(account, "euse") == "none";
}

// Hands the call to the caller's mailbox, which records at once.
void mailbox_records(starcode& call, mailbox_recording_kind kind) {
  set_cobj_account(call.id, call.iu, "mailbox");
  {
    mailbox m(call.id, 0);
    mailbox_start_recording(m, kind);
  }
  call.id = 0;
}

str greeting_descriptor(starcode& call, int n) {
  str const own = extension_value(call.iu, "personal_greetings");
  std::set<str> with = split_set(own, ' ');
  std::set<str> without = with;
  with.insert(decimal(n));
  without.erase(decimal(n));
  str const file = call_hook(voicemail_hook, &voicemail_hooks::personal_greeting_file, call.iu,
                             decimal(n));
  return str_format("%s %d %s %s %s %s", str::arg_str(str("extensions")),
                    str::arg_int(account_row(call.iu)), str::arg_str(file),
                    str::arg_str(str("personal_greetings")), str::arg_str(url_encode(join_set(with))),
                    str::arg_str(url_encode(join_set(without))));
}

// The four words of a prompt of the target, with the column of its
// permission list; an empty table for a type without prompts.
struct prompt_target {
  str descriptor;
  str table;
  char const* permission = "admin";
};

prompt_target prompt_of(int target, str const& index_text) {
  str const type = tables::users.get(target, "type");
  int const row = account_row(target);
  bool const indexed = !index_text.empty();
  int const n = indexed ? index_text.to_int() : 0;
  str file, column;
  prompt_target out;
  if (type == "attendants") {
    if (indexed && n >= 1 && n <= 5) {
      file = str_format("recordings/att%d_%d.wav", str::arg_int(n), str::arg_int(target));
      column = str_format("wf%d", str::arg_int(n));
    } else {
      file = str_format("recordings/att%d.wav", str::arg_int(target));
      column = "wavfile";
    }
  } else if (type == "ivrnodes") {
    file = str_format("recordings/ivr%d.wav", str::arg_int(target));
    column = "wavfile";
  } else if (type == "acds") {
    int const slot = indexed && n >= 0 && n <= 9 ? n : 0;
    file = str_format("recordings/acd%d_%d.wav", str::arg_int(slot), str::arg_int(target));
    column = str_format("wavfile%d", str::arg_int(slot));
  } else if (type == "hoots") {
    file = str_format("recordings/pag%d.wav", str::arg_int(target));
    column = "wavfile";
    out.permission = "perm";
  } else {
    return out;
  }
  out.table = type;
  out.descriptor = str_format("%s %d %s %s", str::arg_str(type), str::arg_int(row),
                              str::arg_str(file), str::arg_str(column));
  return out;
}

// An empty list lets anybody record; else a pattern must match the name.
bool may_record(int caller, prompt_target const& p, int target) {
  str const list = table_by_name(p.table).get(account_row(target), p.permission);
  std::vector<str> const patterns = split_list(list.trim(text_blanks), ' ');
  if (patterns.empty()) return true;
  str const name = get_user_name(caller);
  for (str const& pattern : patterns) {
    if (wildcard_match(name, pattern)) return true;
  }
  return false;
}

}  // namespace

str code_conf(starcode& call, str const& rest) {
  int const room = open_room(call, rest);
  if (room == 0) {
    app_log(5, call.domain, "Conference: No suitable conference room found");
    return unavailable;
  }
  std::set<int> const legs =
      tables::legs.search("ext", decimal(call.iu), table_max_row_id, 0, false);
  if (legs.empty()) {
    app_log(5, call.domain, "Conference: No calls found");
    return unavailable;
  }
  for (int leg : legs) {
    if (leg == call.leg) continue;
    int const c = tables::legs.get(leg, "ref").to_int();
    // A leg of the star-code call itself, or of a call without another
    // party, has nobody to bring along.
    if (c == 0 || c == call.id) continue;
    int const party = drop_from_call(leg);
    if (party == 0) continue;
    str const dialog = tables::legs.get(party, "id");
    call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, party, dialog, str(), 0,
              0, 0, str(), 200, str("Ok"), str(), 0);
    call_hook(call_engine_hook, &call_engine_hooks::post_set_moh_file, dialog, str(), 0, -512);
    join_room(c, room);
  }
  set_call_phase(call.id, str());
  join_room(call.id, room);
  call.id = 0;
  return "trans";
}

str code_transfer(starcode& call, str const& rest) {
  if (rest.empty()) {
    app_log(5, call.domain, "Transfer: No destination behind the code");
    return unavailable;
  }
  int const held = find_call_to_park(call.iu, call.leg);
  if (held == 0) return unavailable;
  int const c = tables::legs.get(held, "ref").to_int();
  if (drop_from_call(held) == 0) return str();
  route_for(call.iu, c, rest, call.domain);
  return "trans";
}

str code_c2(starcode& call, str const& /*rest*/) {
  str const cell_code = tables::domains.get(call.domain, "code_callcell");
  if (extension_value(call.iu, "cell_dis").empty() || cell_code.empty()) return unavailable;
  int const held = find_call_to_park(call.iu, call.leg);
  if (held == 0 || !tables::legs.get(held, "trunk").empty()) return unavailable;
  int const c = tables::legs.get(held, "ref").to_int();
  if (drop_from_call(held) == 0) return unavailable;
  route_for(call.iu, c, cell_code + get_user_name(call.iu), get_user_domain(call.iu));
  return "trans";
}

str code_tap(starcode& call, str const& rest, str const& mode) {
  tap_lines const* lines = &tap_modes[2];
  for (tap_lines const& t : tap_modes) {
    if (mode == t.mode) lines = &t;
  }
  int const target = find_account(call.domain, rest);
  if (target == 0) {
    app_log(5, call.domain, str_format(lines->not_found, str::arg_str(rest)));
    return str();
  }
  if (!has_permission(call.iu, target, mode, false)) {
    app_log(5, call.domain, str_format(lines->denied, str::arg_str(rest)));
    return str();
  }
  for (int leg : tables::legs.search("ext", decimal(target), table_max_row_id, 0, false)) {
    if (tables::legs.get(leg, "state") != "connected") continue;
    return intercept_call(leg, call.leg, mode) ? str("tap") : str();
  }
  app_log(5, call.domain, lines->no_call);
  return str();
}

str code_rec(starcode& call, str const& dialled, str const& rest, int pin_checked) {
  if (pin_checked == 0 && tables::domains.get(call.domain, "mb_enter_pin") != "false" &&
      !extension_value(call.iu, "mb_pin").empty()) {
    call.i2 = dialled;
    call.i1.clear();
    return "pin";
  }
  if (rest.empty()) return mailbox_off(call.iu) ? unavailable : str("mailbox_rec");
  if (rest[0] == '*') {
    if (mailbox_off(call.iu)) return unavailable;
    str const selector = rest.midstr(1);
    int const n = selector.to_int();
    if (selector == "0") {
      mailbox_records(call, mailbox_recording_kind::name);
      return str();
    }
    if (n == 9) {
      mailbox_records(call, mailbox_recording_kind::message);
      return str();
    }
    if (n >= 1 && n <= 5) {
      call.i1 = greeting_descriptor(call, n);
      return "prerec";
    }
    return unavailable;
  }
  std::vector<str> const fields = split_list(rest, '*');
  int const target = fields.empty() ? 0 : find_account(call.domain, fields[0]);
  if (target == 0) return unavailable;
  prompt_target const p = prompt_of(target, fields.size() > 1 ? fields[1] : str());
  if (p.table.empty() || !may_record(call.iu, p, target)) return unavailable;
  call.i1 = p.descriptor;
  return "prerec";
}

str code_play_recs_of(starcode& call, str const& rest) {
  call.i1 = rest;
  call.i2.clear();
  call.i3.clear();
  int const target = find_account(call.domain, rest);
  if (!has_permission(call.iu, target, "playrec", false)) return "not_allowed";
  return rec_play_step(call, -1);
}

bool recordable_table(str const& name) {
  for (char const* t : {"extensions", "attendants", "ivrnodes", "acds", "hoots"}) {
    if (name == t) return table_by_name_quiet(name) != 0;
  }
  return false;
}

recording_target parse_recording_descriptor(str const& descriptor) {
  str const words = descriptor.trim(text_blanks);
  recording_target t;
  t.table = words.word(0, ' ');
  t.row = words.word(1, ' ').to_int();
  t.file = words.word(2, ' ');
  t.column = words.word(3, ' ');
  t.on_record = decode_query_lines(words.word(4, ' '));
  t.on_delete = decode_query_lines(words.word(5, ' '));
  return t;
}

}  // namespace vantrel
