// Greetings, name, ringback and picture of an extension on the web.

#include "apps/voicemail/greeting_files.h"

#include <set>
#include <string_view>

#include "apps/attendant/attendant_call.h"
#include "apps/voicemail/messages.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "media/files/wav.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

bool is_extension_account(int account) {
  return account > 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account) != 0;
}

str greeting_setting(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

void store_setting(int account, char const* column, str const& value) {
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, str(column), value);
}

// The number of "personal<N>" as text ("3" for "personal 3"); empty when
// the name is not of that form.
str personal_number(str const& name) {
  if (name.leftstr(8) != "personal") return str();
  str const rest = name.midstr(8);
  if (!rest.is_number()) return str();
  return decimal_text(rest.to_int());
}

bool listed(int account, str const& number) {
  str const set = greeting_setting(account, "personal_greetings");
  for (int i = 0;; ++i) {
    str const word = attendant_word(set, i);
    if (word.empty()) return false;
    if (word == number) return true;
  }
}

// The file behind a recording name; a personal greeting only when its
// number is listed, unless `any_greeting`.
str recording_path(int account, str const& name, bool any_greeting) {
  str const number = personal_number(name);
  if (!number.empty()) {
    if (!any_greeting && !listed(account, number)) return str();
    return personal_greeting_file(account, number);
  }
  if (name == "name") return name_recording_file(account);
  if (name == "ringback") return ringback_recording_file(account);
  return str();
}

str existing_recording(int account, str const& name) {
  if (!is_extension_account(account)) return str();
  str const path = recording_path(account, name, false);
  return !path.empty() && file_exists(path) ? path : str();
}

str existing_picture(int account, str const& name) {
  if (name != "picture" || !is_extension_account(account)) return str();
  str const path = picture_file(account);
  return !path.empty() && file_exists(path) ? path : str();
}

str delete_link(str const& page, str const& parameter, str const& name) {
  return str_format(
      "<a href=\"%s?%s=true&file=%s\" onclick=\"return confirm_delete();\">"
      "<img src=\"img/delete.gif\" /></a>",
      str::arg_str(html_attr_escape(page)), str::arg_str(parameter),
      str::arg_str(html_attr_escape(name)));
}

}  // namespace

str picture_file(int account) {
  std::string_view const prefix = "http://{x-pre-http}/images/";
  str const value = greeting_setting(account, "picture");
  size_t const at = value.view().find(prefix);
  if (at == std::string_view::npos) return str();
  std::string_view const name = value.view().substr(at + prefix.size());
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return str();
  }
  return str("recordings/") + str(name);
}

str greeting_file_content(int account, str const& name) {
  if (!is_extension_account(account)) return str();
  str const path = recording_path(account, name, true);
  return path.empty() ? str() : load_file(path, 1);
}

str ssi_wavfile(int account, str const& name, str const&) { return existing_recording(account, name); }

str ssi_wavlink(int account, str const& name, str const& page) {
  if (existing_recording(account, name).empty()) return str();
  return str_format(
             "<a href=\"playback.wav?file=%s\" class=\"cText\" target=\"_blank\">"
             "<img src=\"img/speaker.png\"/></a>",
             str::arg_str(html_attr_escape(name))) +
         delete_link(page, str("deletewav"), name);
}

str ssi_picfile(int account, str const& name, str const&) { return existing_picture(account, name); }

str ssi_piclink(int account, str const& name, str const& page) {
  if (existing_picture(account, name).empty()) return str();
  return delete_link(page, str("deletepic"), name);
}

void delete_greeting_file(int account, str const& name) {
  if (!is_extension_account(account) || name.empty()) return;
  str const number = personal_number(name);
  if (!number.empty()) {
    str const path = personal_greeting_file(account, number);
    if (!path.empty()) remove_file(path);
    std::set<str> kept;
    str const set = greeting_setting(account, "personal_greetings");
    for (int i = 0;; ++i) {
      str const word = attendant_word(set, i);
      if (word.empty()) break;
      if (word != number) kept.insert(word);
    }
    str list;
    for (str const& word : kept) list = list.empty() ? word : list + " " + word;
    store_setting(account, "personal_greetings", list);
    store_setting(account, "personal", str());
  } else if (name == "name") {
    remove_file(name_recording_file(account));
    store_setting(account, "name_use", str("false"));
  } else if (name == "ringback") {
    remove_file(ringback_recording_file(account));
    tables::users.set(account, "rf", str(), true, true);
  } else if (name == "picture") {
    str const path = picture_file(account);
    if (!path.empty()) remove_file(path);
    store_setting(account, "picture", str());
  }
}

void edit_greeting_files(int account, str const& field, str const& value) {
  if (!is_extension_account(account)) return;
  str const number = personal_number(field);
  bool const wav = !value.empty() && is_wav_data(value);
  if (!number.empty()) {
    str const path = personal_greeting_file(account, number);
    if (!wav || path.empty() || save_file(value, path) == 0) return;
    if (!listed(account, number)) {
      store_setting(account, "personal_greetings",
            greeting_setting(account, "personal_greetings") + " " + number);
    }
  } else if (field == "name") {
    if (wav && save_file(value, name_recording_file(account)) != 0) {
      store_setting(account, "name_use", str("true"));
    }
  } else if (field == "ringback") {
    str const path = ringback_recording_file(account);
    if (wav && save_file(value, path) != 0) tables::users.set(account, "rf", path, true, true);
  } else if (field == "greeting") {
    int const choice = value.to_int();
    if (choice == 0 || choice == 9) {
      store_setting(account, "personal", str());
      store_setting(account, "name_use", str(choice == 0 ? "true" : "false"));
    } else if (choice >= 1 && choice <= 5 && listed(account, decimal_text(choice))) {
      store_setting(account, "personal", personal_greeting_file(account, decimal_text(choice)));
    }
  }
}

}  // namespace vantrel
