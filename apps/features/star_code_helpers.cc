// Prompts of the star-code dialog states and the feature operations the
// interpreter and the keypad dialogs share.
#include "apps/features/star_code_helpers.h"

#include <initializer_list>
#include <vector>

#include "apps/attendant/call_settings.h"
#include "apps/attendant/prompts.h"
#include "apps/features/internal/lookups.h"
#include "apps/features/permissions.h"
#include "apps/features/star_code_call.h"
#include "apps/voicemail/mwi.h"
#include "call_control/applications.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/transfer.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using namespace features_internal;

// Items joined by single text_blanks; empty items are left out.
class sequence {
 public:
  sequence& operator<<(str const& item) {
    if (item.empty()) return *this;
    if (!text_.empty()) text_ += ' ';
    text_ += item;
    return *this;
  }
  sequence& operator<<(char const* item) { return *this << str(item); }
  str const& text() const { return text_; }

 private:
  str text_;
};

// The seventeen states that announce themselves with one file; null for
// any other. Each file is named whole, so that the prompt set can be
// checked against the names in the code.
char const* plain_announcement(str const& state) {
  static constexpr struct {
    char const* state;
    char const* file;
  } files[] = {
      {"trace", "$a/code_trace.wav"},       {"bcidd", "$a/code_bcidd.wav"},
      {"cfad", "$a/code_cfad.wav"},         {"cfbd", "$a/code_cfbd.wav"},
      {"cfnd", "$a/code_cfnd.wav"},         {"dndd", "$a/code_dndd.wav"},
      {"agent_logout", "$a/code_agent_logout.wav"}, {"clrvm", "$a/code_clrvm.wav"},
      {"bcide", "$a/code_bcide.wav"},       {"banoe", "$a/code_banoe.wav"},
      {"banod", "$a/code_banod.wav"},       {"dnde", "$a/code_dnde.wav"},
      {"agent_login", "$a/code_agent_login.wav"}, {"vme", "$a/code_vme.wav"},
      {"vmd", "$a/code_vmd.wav"},           {"speed1", "$a/code_speed1.wav"},
      {"speed2", "$a/code_speed2.wav"},
  };
  for (auto const& f : files) {
    if (state == f.state) return f.file;
  }
  return nullptr;
}

str call_menu(starcode const& c) {
  int const n = int(starcode_put_aside_calls(c.iu).size());
  sequence s;
  s << "$m/bi_gong1.wav"
    << "space10";
  if (n == 1) s << "$a/aa_resume_call.wav";
  if (n > 1) s << "$a/aa_pickup_parked_call.wav";
  s << "$a/aa_outbound.wav" << press_digit_prompt(1);
  if (n == 0) {
    if (!domain_accounts_of_type(c.domain, "callingcards").empty()) {
      s << "$a/aa_recv_cb.wav" << press_digit_prompt(2);
    }
    if (mailbox_enabled(c.iu)) s << "$a/aa_goto_mailbox.wav" << press_digit_prompt(3);
    if (!domain_accounts_of_type(c.domain, "attendants").empty()) {
      s << "$a/aa_goto_attendant.wav" << press_digit_prompt(4);
    }
    if (!callback_list_entry(c.iu, 0).empty()) {
      s << "$a/aa_start_callback_list.wav" << say_digits("5");
    }
    if (!tables::users.get(c.iu, "credit").empty()) {
      s << "$a/aa_check_credit.wav" << press_digit_prompt(6);
    }
  }
  if (n == 1) s << "$a/aa_call_transfer.wav";
  if (n > 1) s << "$a/aa_call_conference.wav";
  if (n == 2) s << "$a/aa_call_bridge.wav";
  s << "space50";
  return s.text();
}

str callback_prompt(starcode const& c) {
  sequence s;
  str const first = callback_list_entry(c.iu, 0);
  if (!first.empty()) {
    s << "$a/aa_call_next.wav" << say_phone_number(first) << "space10"
      << "$a/aa_move_number.wav"
      << "$a/aa_delete_number.wav";
  }
  s << "$a/aa_call_number.wav"
    << "space20"
    << "space10";
  return s.text();
}

str spoken_credit(str const& credit) {
  int const point = credit.find(".");
  if (point < 0) return say_number(credit.to_int());
  sequence s;
  s << say_number(credit.leftstr(point).to_int()) << say_digits(".")
    << say_number(credit.midstr(point + 1).to_int());
  return s.text();
}

str park_prompt(starcode const& c) {
  int const orbit = find_account(c.domain, c.i1);
  int const row = orbit != 0 ? tables::users.get(orbit, "id").to_int() : 0;
  if (row != 0 && tables::orbits.get(row, "msg") == "short") return "$m/bi_gong1.wav";
  sequence s;
  s << "$a/code_park.wav" << say_digits(c.i1);
  return s.text();
}

// The i-th blank-separated word and the words after it.
str first_word(str const& list) { return list.trim(text_blanks).word(0, ' '); }
str after_first_word(str const& list) {
  return list.trim(text_blanks).words_from(1, ' ').trim(text_blanks);
}

}  // namespace

str starcode_result_prompts(starcode const& c) {
  str const& state = c.is;
  if (char const* file = plain_announcement(state)) return str(file);
  sequence s;
  if (state == "cfr1") return "$a/ex_enter_extension_number.wav space50";
  if (one_of(state, {"ie", "pe", "re"})) return "$a/aa_enter_extension_number.wav space50";
  if (state == "cfr2") return "$a/ex_enter_access_code.wav space50";
  if (state == "cfr3") return "$a/bi_active.wav";
  if (state == "cfr4") return "$a/bi_inactive.wav";
  if (state == "cfr5") return "$a/code_unavailable.wav";
  if (state == "cfr6") return "$a/ex_wrong_pin_try_again.wav space20";
  if (one_of(state, {"cfae", "cfbe", "cfne"})) {
    s << (state == "cfae"   ? "$a/code_cfae.wav"
          : state == "cfbe" ? "$a/code_cfbe.wav"
                            : "$a/code_cfne.wav")
      << "$a/code_cf1.wav"
      << "space10"
      << "$a/mb_to_delete.wav"
      << "$a/bi_press_star.wav";
    return s.text();
  }
  if (state == "cfaa") {
    return "$a/aa_welcome_auto.wav $a/code_cfae.wav $a/code_cf1.wav space10 "
           "$a/mb_to_delete.wav $a/bi_press_star.wav";
  }
  if (one_of(state, {"cfae1", "cfbe1", "cfne1", "cfaa1"})) return "$m/noise.wav";
  if (one_of(state, {"cfae2", "cfbe2", "cfne2"})) {
    char const* const file = state == "cfae2"   ? "$a/code_cf2.wav"
                             : state == "cfbe2" ? "$a/code_cf3.wav"
                                                : "$a/code_cf4.wav";
    s << file << say_digits(c.i1);
    return s.text();
  }
  if (state == "park") return park_prompt(c);
  if (state == "park_failed") return "$a/code_park_failed.wav";
  if (state == "retrieve_failed") return "$a/code_pickup_failed.wav";
  if (state == "not_exist") return "$a/aa_not_existing.wav";
  if (state == "not_allowed") return "$a/ex_permission.wav";
  if (state == "rec_play") {
    int const row = c.i2.to_int();
    if (row != 0) {
      s << tables::recs.get(row, "f") << "$m/bi_gong1.wav";
      return s.text();
    }
    return "$a/mb_end_of_message.wav space50";
  }
  if (state == "cleanup") return "$a/code_pound_confirm.wav space20";
  if (state == "prerec") {
    return "$a/code_record_start.wav $a/mb_to_delete.wav $a/bi_press_star.wav $m/mb_beep.wav";
  }
  if (state == "record" || state == "tap") return str();
  if (state == "deleted") return "$a/mb_message_deleted.wav";
  if (state == "trans") return "$a/code_transfered.wav";
  if (state == "black" || state == "white") {
    s << say_phone_number(c.i1)
      << (state == "black" ? "$a/code_blacklist.wav" : "$a/code_whitelist.wav");
    return s.text();
  }
  if (state == "wkw") {
    return "$a/wk_welcome.wav $a/wk_enter_time.wav $a/wk_enter_cancel.wav $a/bi_press_star.wav "
           "space50";
  }
  if (state == "wkc") {
    s << "$a/wk_on.wav" << say_time(c.i1, c.id != 0 ? tables::cobjs.get(c.id, "lang") : str());
    return s.text();
  }
  if (state == "wko") return "$a/wk_off.wav";
  if (state == "pin") return "$a/ex_enter_access_code.wav space20";
  if (state == "wrongpin") return "$a/mb_wrong_pin.wav space10";
  if (state == "credit") {
    s << "$a/ex_your_credit.wav" << spoken_credit(tables::users.get(c.iu, "credit"));
    return s.text();
  }
  if (state == "rb") {
    s << "$a/ex_your_credit.wav" << say_decimal(tables::users.get(c.iu, "credit"));
    return s.text();
  }
  if (state == "cm") return call_menu(c);
  if (state == "cmd" || state == "cmt") return "$a/aa_redirect_dest.wav";
  if (state == "cmbs") return "$a/aa_bridge_success.wav";
  if (state == "cmbf") return "$a/aa_bridge_failure.wav";
  if (state == "cblist") return callback_prompt(c);
  if (state == "ob") {
    s << "$a/aa_start_callback_list.wav" << say_digits("1") << "space50";
    return s.text();
  }
  return "$a/code_unavailable.wav";
}

std::vector<int> starcode_put_aside_calls(int account) {
  std::vector<int> out;
  for (int call : tables::cobjs.search("ia", decimal(account), table_max_row_id, 0, false)) {
    if (tables::cobjs.get(call, "type") == "orbit") out.push_back(call);
  }
  return out;
}

str callback_list_entry(int account, int n) {
  if (!is_extension(account) || n < 0) return str();
  str const list = extension_value(account, "callback");
  int word = 0;
  int at = 0;
  while (at < list.length()) {
    while (at < list.length() && (list[at] == ' ' || list[at] == '\t')) ++at;
    int end = at;
    while (end < list.length() && list[end] != ' ' && list[end] != '\t') ++end;
    if (end > at && word++ == n) return list.midstr(at, end - at);
    at = end;
  }
  return str();
}

namespace {

int hot_desk_partner(int account) {
  return find_account(get_user_domain(account), extension_value(account, "cfr"));
}

void send_summary(int partner, int owner) {
  send_account_notify(partner, 0, "message-summary", "application/simple-message-summary",
                      mwi_body(owner));
}

}  // namespace

void hot_desk_show_mwi(int account) {
  int const partner = hot_desk_partner(account);
  if (partner != 0) send_summary(partner, account);
}

void hot_desk_restore_mwi(int account) {
  int const partner = hot_desk_partner(account);
  if (partner != 0) send_summary(partner, partner);
}

bool valid_wakeup_time(str const& t, bool complete) {
  int const n = t.length();
  if (n != 3 && n != 4) return false;
  for (int i = 0; i < n; i++) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  if (t[n - 2] > '5') return false;
  if (n == 4) return t.leftstr(2).to_int() <= 23;
  return complete || t[0] > '2';
}

str set_wakeup_time(int account, str const& t) {
  str formatted;
  if (t.length() == 3) {
    formatted = t.leftstr(1) + ":" + t.rightstr(2);
  } else if (!t.empty()) {
    formatted = t.leftstr(2) + ":" + t.rightstr(2);
  }
  set_setting(account, "wakeup", formatted);
  return formatted;
}

void starcode_bridge_calls(int account, int a, int b) {
  int const leg_a = primary_leg(a);
  int const leg_b = primary_leg(b);
  set_cobj_account(a, account, "starcode");
  bridge_leg_into_call(b, leg_a, leg_b);
}

str starcode_join_conference(starcode& c, int other, int room) {
  if (room == 0) {
    app_log(5, c.domain, "Conference: No suitable conference room found");
    return "unavail";
  }
  int const leg = primary_leg(other);
  if (leg == 0) {
    app_log(5, c.domain,
            str_format("Conference: cobj %d does not have any primary leg", str::arg_int(other)));
    return "unavail";
  }
  hangup_other_legs(c.id, c.leg, 486, "Busy Here");
  str const dialog = tables::legs.get(leg, "id");
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, leg, dialog, str(), 0, 0,
            0, str(), 200, str("Ok"), str(), 0);
  call_hook(call_engine_hook, &call_engine_hooks::post_set_moh_file, dialog, str(), 0, -512);
  set_call_phase(c.id, str());
  set_cobj_account(other, room, "conference");
  call_hook(call_application_hook, &call_application_hooks::conference_new_call, other);
  return "trans";
}

int set_night_redirection(int domain, int acting, int target, str const& table_name,
                          str const& flag_column, str const& night_column, str const& destination) {
  if (!has_permission(acting, target, "predir", false)) return 0;
  if (!table_by_name_quiet(table_name)) return 1;
  table& t = table_by_name(table_name);
  int const row = tables::users.get(target, "id").to_int();
  if (!t.has_row(row)) return 1;
  str const flags = t.get(row, flag_column);
  str const night = t.get(row, night_column);
  bool const pushed = first_word(flags).equal_nocase("#t");
  str const name = get_user_name(target);
  str const domain_name = tables::domains.get(domain, "name");
  if (destination.empty()) {
    if (!pushed) return 1;
    app_log(6, domain,
            str_format("Clearing redirection for %s in domain %s", str::arg_str(name),
                       str::arg_str(domain_name)));
    t.set(row, flag_column, after_first_word(flags));
    t.set(row, night_column, after_first_word(night), true);
  } else if (!pushed) {
    app_log(6, domain,
            str_format("Setting redirection for %s in domain %s to %s", str::arg_str(name),
                       str::arg_str(domain_name), str::arg_str(destination)));
    t.set(row, flag_column, (str("#t ") + flags).trim(text_blanks));
    t.set(row, night_column, (destination + " " + night).trim(text_blanks), true);
  } else {
    app_log(6, domain,
            str_format("Changing redirection for %s in domain %s to %s", str::arg_str(name),
                       str::arg_str(domain_name), str::arg_str(destination)));
    t.set(row, night_column, (destination + " " + after_first_word(night)).trim(text_blanks), true);
  }
  return 1;
}

int set_night_redirection_all(int acting, int domain, str const& table_name, str const& flag_column,
                              str const& night_column, str const& destination) {
  int changed = 0;
  for (int account : domain_accounts_of_type(domain, table_name)) {
    changed += set_night_redirection(domain, acting, account, table_name, flag_column, night_column,
                                     destination);
  }
  return changed;
}

str rec_play_step(starcode& c, int step) {
  int const target = c.i1.empty() ? c.iu : find_account(c.domain, c.i1);
  if (target == 0) return "not_exist";
  if (target != c.iu && !has_permission(c.iu, target, "playrec", false)) return "not_allowed";
  // The recordings of the account browsed, whoever browses them.
  str const column = is_extension(target) ? "e" : "a";
  std::set<int> const rows =
      tables::recs.search(column, decimal(target), table_max_row_id, 0, false);
  int row = c.i2.to_int();
  if (row == 0) {
    row = rows.empty() ? 0 : *rows.rbegin();
  } else {
    for (int i = 0; i < (step < 0 ? -step : step) && row != 0; i++) {
      if (step < 0) {
        auto const before = rows.lower_bound(row);
        row = before == rows.begin() ? 0 : *std::prev(before);
      } else {
        auto const after = rows.upper_bound(row);
        row = after == rows.end() ? 0 : *after;
      }
    }
  }
  c.i2 = decimal(row);
  return "rec_play";
}

int call_return_to_list(starcode& c, int account, str const& type) {
  str const from = extension_value(account, "call_return");
  if (is_non_numeric_caller(from)) return 0;
  str const number = from_to_spec(from).addr_spec().get_user();
  c.i1 = number;
  table& book = tables::adrbook;
  int const row = book.find2("number", number, "user", decimal(account));
  if (row != 0) {
    book.set(row, "type", type, true);
    return 1;
  }
  int const added = book.create_row(false);
  if (added == 0) return 0;
  book.set(added, "domain", decimal(get_user_domain(account)));
  book.set(added, "user", decimal(account));
  book.set(added, "number", number);
  book.set(added, "display_number", number);
  book.set(added, "type", type, true);
  return 1;
}

}  // namespace vantrel
