// Tape recordings, recordings on demand and client matter codes.

#include "call_control/recording.h"

#include <vector>

#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/neighbours.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

constexpr int all_rows = 2147483647;

void log_recording(int call, int leg, int domain, str const& file) {
  if (!log_enabled(log_app, 8) && !(domain >= 1 && log_domain_enabled(log_app, 8, domain))) return;
  call_log(log_app, 8, domain,
           str_format("The call %d, leg %d is being recorded at %s", str::arg_int(call),
                      str::arg_int(leg), str::arg_str(file)));
}

// The words of a blank-separated column, each once, in their order.
std::vector<str> word_set(str const& text) {
  std::vector<str> out;
  for (str const& w : split_list(text, ' ')) {
    bool seen = false;
    for (str const& o : out) seen = seen || o == w;
    if (!seen) out.push_back(w);
  }
  return out;
}

// The first "%cmc%" of the word replaced by the code.
str replace_cmc(str const& word, str const& code) {
  int const at = word.find("%cmc%");
  if (at < 0) return word;
  return word.leftstr(at) + code + word.midstr(at + 5);
}

}  // namespace

str record_name_value(str const& value) {
  if (value == "." || value == "..") return str("_");
  str out;
  for (int i = 0; i < value.length(); i++) {
    int const c = value[i];
    bool const unsafe = c == '/' || c == '\\' || c == ' ' || c < 0x20 || c == 0x7f;
    out += unsafe ? '_' : char(c);
  }
  return out;
}

void local_time_text(str& text, str const& zone) {
  if (!text.empty()) return;
  text = format_date(int64_t(call_time_now().get_time()), zone);
}

str expand_record_location(str const& location, int domain, int account, str const& mark,
                           str const& caller, str const& callee, str const& zone,
                           str const& cmc, str const& dialog, str const& extra) {
  str out;
  str date;
  // Where the text after the last code begins: "$x" without a value takes
  // the literal text from there with it.
  int after_code = 0;
  for (int i = 0; i < location.length(); i++) {
    int const c = location[i];
    if (c != '$') {
      out += char(c);
      continue;
    }
    if (i + 1 >= location.length()) break;
    int const code = location[++i];
    str value;
    switch (code) {
      case '$':
        value = "$";
        break;
      case 'a':
      case 'A':
        value = get_user_name(account);
        break;
      case 'o':
      case 'O':
      case 'm':
      case 'M':
        value = get_domain_name(domain);
        break;
      case 'r':
      case 'R':
        value = "recordings";
        break;
      case 'i':
      case 'I':
        value = mark;
        break;
      case 'u':
      case 'U':
        value = callee;
        break;
      case 'n':
      case 'N':
        value = caller;
        break;
      case 'x':
      case 'X':
        if (extra.empty()) out = out.leftstr(after_code);
        value = extra;
        break;
      case 'd':
      case 'D':
        local_time_text(date, zone);
        value = date.word(0, ' ') + date.word(1, ' ') + date.word(2, ' ');
        break;
      case 't':
      case 'T': {
        local_time_text(date, zone);
        str const time = date.word(3, ' ');
        for (int k = 0; k < time.length(); k++) {
          if (time[k] != ':') value += char(time[k]);
        }
        break;
      }
      case 'c':
      case 'C':
        if (cmc.empty()) {
          // The placeholder that set_call_cmc replaces later.
          out += "%cmc%";
          after_code = out.length();
          continue;
        }
        value = cmc;
        break;
      case 'l':
      case 'L':
        value = dialog;
        break;
      default:
        break;
    }
    out += code == '$' ? value : record_name_value(value);
    after_code = out.length();
  }
  return out;
}

str recording_announcement(int domain) {
  if (tables::domains.get(domain, "rec_message") == "true") return str("$a/bi_recording.wav");
  return str();
}

int add_leg_recording(int leg, int account, str const& file) {
  table& legs = tables::legs;
  str const rec = legs.get(leg, "rec");
  for (str const& word : split_list(rec, ' ')) {
    if (word == file) return 0;
  }
  str const recu = legs.get(leg, "recu");
  legs.set(leg, "rec", rec.empty() ? file : rec + " " + file, true);
  legs.set(leg, "recu", recu.empty() ? decimal_text(account) : recu + " " + decimal_text(account),
           true);
  return 1;
}

int start_call_recording(int call, int leg, int account, str const& mark, str const& extra) {
  ctrl_run_mutex.must_own("start_call_recording", __LINE__);
  str const location = ctrl_read_registry(setting::record_location);
  if (location.empty()) return 0;
  bool const compress = ctrl_read_registry(setting::record_compress) != "false";
  table& legs = tables::legs;
  str const cmc = tables::cobjs.get(call, "cmc");
  str const dialog = legs.get(leg, "id");
  int const domain = get_user_domain(account);
  str const caller = call_hook(call_admin_hook, &call_admin_hooks::uri_address_in_domain,
                               tables::cobjs.get(call, "from"), domain);
  str const callee = call_hook(call_admin_hook, &call_admin_hooks::uri_address_in_domain,
                               legs.get(leg, "to"), domain);
  str const zone = call_hook(call_admin_hook, &call_admin_hooks::is_extension, account)
                       ? get_user_timezone(account)
                       : get_domain_timezone(domain);
  str const file = expand_record_location(location, domain, account, mark, caller, callee, zone,
                                          cmc, dialog, extra);
  if (!add_leg_recording(leg, account, file)) return 0;
  log_recording(call, leg, domain, file);
  post_set_recording(dialog, "tape", file, compress, false, recording_announcement(domain));
  return 1;
}

void handle_dialog_rec(str const& dialog, str const& state) {
  ctrl_run_mutex.must_own("handle_dialog_rec", __LINE__);
  int const leg = leg_of_dialog(dialog);
  if (leg == 0) {
    log_dialog_not_found("Record", log_sip, 1, dialog);
    return;
  }
  table& legs = tables::legs;
  std::vector<str> modes = word_set(legs.get(leg, "rm"));
  int const call = legs.get(leg, "ref").to_int();
  int const domain = call_domain(call);
  if (state == "on") {
    int const account = legs.get(leg, "ext").to_int();
    if (account != 0) {
      int const message =
          call_hook(call_voicemail_hook, &call_voicemail_hooks::create_message_record, call,
                    account, str("rec"), str("wav"));
      str const file = message != 0 ? tables::messages.get(message, "filename") : str();
      // Without a file the request would stop a recording instead.
      if (!file.empty()) {
        post_set_recording(dialog, "record", file, true, false, recording_announcement(domain));
        log_recording(call, leg, domain, file);
        bool listed = false;
        for (str const& m : modes) listed = listed || m == "adhoc";
        if (!listed) modes.push_back(str("adhoc"));
      } else {
        log_line(log_app, 2,
                 str_format("Call-leg %d: no message for the recording", str::arg_int(leg)));
      }
    }
  } else if (state == "off") {
    post_set_recording(dialog, "record", str(), true, false, str());
    if (log_enabled(log_app, 8) || (domain >= 1 && log_domain_enabled(log_app, 8, domain))) {
      call_log(log_app, 8, domain,
               str_format("The call %d, leg %d recording off", str::arg_int(call),
                          str::arg_int(leg)));
    }
    std::vector<str> kept;
    for (str const& m : modes) {
      if (m != "adhoc") kept.push_back(m);
    }
    modes = kept;
  }
  legs.set(leg, "rm", join_words(modes), true);
  call_hook(call_features_hook, &call_features_hooks::websocket_push_call_state, domain);
}

void set_call_cmc(int call, str const& code) {
  ctrl_run_mutex.must_own("set_call_cmc", __LINE__);
  tables::cobjs.set(call, "cmc", code, true);
  // The code becomes part of file names: made path-safe like every value
  // of a recording's name.
  str const safe = record_name_value(code);
  table& legs = tables::legs;
  for (int leg : legs.search("ref", decimal_text(call), all_rows, 0, false)) {
    std::vector<str> words = split_list(legs.get(leg, "rec"), ' ');
    bool changed = false;
    for (str& word : words) {
      if (word.find("%cmc%") < 0) continue;
      word = replace_cmc(word, safe);
      post_change_record_filename(legs.get(leg, "id"), "tape", word);
      changed = true;
    }
    if (changed) legs.set(leg, "rec", join_words(words), true);
  }
}

str generate_call_cmc(int call, int domain, str const& spec) {
  ctrl_run_mutex.must_own("generate_call_cmc", __LINE__);
  if (spec.empty()) return str();
  int const digits = spec.midstr(1).to_int();
  str code;
  if (spec[0] == 'R') {
    str const domain_text = decimal_text(domain);
    for (int attempt = 0; attempt < 20; attempt++) {
      code.clear();
      for (int i = 0; i < digits; i++) {
        code += char('0' + (static_cast<unsigned>(random_number()) % 10));
      }
      bool taken = false;
      for (int entry : tables::adrbook.search("cmc", code, all_rows, 0, false)) {
        taken = taken || tables::adrbook.get(entry, "domain") == domain_text;
      }
      if (!taken) break;
    }
  } else if (spec[0] == 'A') {
    int const next = tables::domains.get(domain, "last_cmc").to_int() + 1;
    code = str(next, digits);
    tables::domains.set(domain, "last_cmc", code, true);
  }
  set_call_cmc(call, code);
  return code;
}

}  // namespace vantrel
