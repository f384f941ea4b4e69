#include "web/forms/internal/greeting_standins.h"

#include <set>

#include "config/hooks.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/text_helpers.h"
#include "media/files/wav.h"
#include "server/hooks.h"
#include "web/forms/internal/account_rows.h"

namespace vantrel {

namespace {

str greeting_setting(int account, char const* column) {
  return tables::extensions.get(forms_rows::type_row(account), column);
}

void set_greeting_setting(int account, char const* column, str const& value) {
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, str(column), value);
}

// N of "personalN" (digits only); -1 otherwise.
int personal_number(str const& key) {
  std::string_view const v = key.view();
  if (v.substr(0, 8) != "personal" || v.size() == 8) return -1;
  int n = 0;
  if (!forms_rows::whole_number(str(v.substr(8)), n) || v[8] == '-') return -1;
  return n;
}

str personal_file(int account, int n) {
  return call_hook(recording_file_hook, &recording_file_hooks::personal_greeting_file, account,
                   forms_rows::decimal(n));
}

str ringback_file(int account) {
  return str_format("recordings/ringback%d.wav", str::arg_int(account));
}

// The file behind the picture setting "http://{x-pre-http}/images/NAME";
// empty for anything else.
str picture_file(str const& setting) {
  std::string_view const prefix = "http://{x-pre-http}/images/";
  std::string_view const v = setting.view();
  if (v.substr(0, prefix.size()) != prefix) return str();
  std::string_view const name = v.substr(prefix.size());
  if (name.empty() || name.find('/') != std::string_view::npos || name.find("..") != name.npos)
    return str();
  return str("recordings/") + str(name);
}

}  // namespace

void delete_greeting_file(int account, str const& name) {
  if (!forms_rows::is_extension(account) || name.empty()) return;
  int const n = personal_number(name);
  if (n >= 0) {
    remove_file(personal_file(account, n));
    std::set<str> words;
    for (str const& w : split_list(greeting_setting(account, "personal_greetings"), ' '))
      if (w != forms_rows::decimal(n)) words.insert(w);
    str list;
    for (str const& w : words) list = list.empty() ? w : list + " " + w;
    set_greeting_setting(account, "personal_greetings", list);
    set_greeting_setting(account, "personal", str());
  } else if (name == "name") {
    remove_file(call_hook(recording_file_hook, &recording_file_hooks::name_recording_file, account));
    set_greeting_setting(account, "name_use", str("false"));
  } else if (name == "ringback") {
    remove_file(ringback_file(account));
    tables::users.set(account, "rf", str(), true, true);
  } else if (name == "picture") {
    str const file = picture_file(greeting_setting(account, "picture"));
    if (!file.empty()) remove_file(file);
    set_greeting_setting(account, "picture", str());
  }
}

void edit_greeting_files(int account, str const& field, str const& value) {
  if (!forms_rows::is_extension(account)) return;
  int const n = personal_number(field);
  if (n >= 0) {
    if (!is_wav_data(value) || save_file(value, personal_file(account, n)) == 0) return;
    str const list = greeting_setting(account, "personal_greetings");
    bool known = false;
    for (str const& w : split_list(list, ' ')) known = known || w == forms_rows::decimal(n);
    if (!known) set_greeting_setting(account, "personal_greetings", list + " " + forms_rows::decimal(n));
  } else if (field == "name") {
    str const file = call_hook(recording_file_hook, &recording_file_hooks::name_recording_file, account);
    if (is_wav_data(value) && save_file(value, file) != 0)
      set_greeting_setting(account, "name_use", str("true"));
  } else if (field == "ringback") {
    str const file = ringback_file(account);
    if (is_wav_data(value) && save_file(value, file) != 0)
      tables::users.set(account, "rf", file, true, true);
  } else if (field == "greeting") {
    int const d = value.to_int();
    if (d == 0) {
      set_greeting_setting(account, "personal", str());
      set_greeting_setting(account, "name_use", str("true"));
    } else if (d >= 1 && d <= 5) {
      bool known = false;
      for (str const& w : split_list(greeting_setting(account, "personal_greetings"), ' '))
        known = known || w == forms_rows::decimal(d);
      if (known) set_greeting_setting(account, "personal", personal_file(account, d));
    } else if (d == 9) {
      set_greeting_setting(account, "personal", str());
      set_greeting_setting(account, "name_use", str("false"));
    }
  }
}

void acd_delete_recording(int, str const&) {}

}  // namespace vantrel
