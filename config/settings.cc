// The settings registry: reading and writing slots, their side effects, the
// codec preference list and the settings file.

#include "config/settings.h"

#include "config/branding.h"
#include "config/hooks.h"
#include "config/prompts.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/table.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "net/interfaces.h"
#include "net/syslog.h"

namespace vantrel {

mutex settings_mutex;
str settings_file_name("pbx.xml");
str default_config_file_name("default.tar");
str program_name;
str legacy_record_start;
str legacy_record_end;
str legacy_mailbox_call;
int legacy_record_codes_read = 0;

namespace {

str setting_values[setting_count] VANTREL_GUARDED_BY(settings_mutex);

// Command-line values by slot, with the stored value that the settings file
// keeps meanwhile.
struct setting_override {
  str value;
  str stored;
};
std::map<int, setting_override> overrides VANTREL_GUARDED_BY(settings_mutex);

// Serialises writers of the settings file; held while the file is written
// (after settings_mutex is released), so that a failed write may log.
mutex settings_file_mutex;

// Log category of the level settings 9 to 25.
constexpr int level_setting_category[17] = {0, 1, 2, 3, 4, 5, 6, 7, 14, 16, 8, 9, 10, 11, 12, 13, 17};

struct codec_name {
  char const* name;
  int number;
};
constexpr codec_name codec_names[] = {{"ulaw", 0}, {"alaw", 8}, {"gsm", 3},  {"g729", 18},
                                      {"g726", 2}, {"g722", 9}, {"l16", 10}};

bool supported_codec(int n) {
  return n == 0 || n == 2 || n == 3 || n == 8 || n == 9 || n == 10 || n == 18;
}

bool valid_index(int index) { return index >= 0 && index < setting_count; }

bool branding_slot(int index) {
  return index == 181 || index == 182 || index == 183 || index == 185 || index == 186 ||
         index == 187;
}

void run_side_effect(int index, str const& value) {
  if (index == setting::log_keep) {
    set_log_keep(value.to_int());
  } else if (index == setting::log_filename) {
    set_log_file(ctrl_read_registry(index));
  } else if (index == setting::log_length) {
    set_log_size(value.to_int());
  } else if (index >= setting::log_event_general && index <= setting::log_event_lync) {
    set_log_level(level_setting_category[index - setting::log_event_general], value);
  } else if (index == setting::ip_routing_list) {
    (void)update_ip_routing_list(value);
  } else if (index == setting::codec_preference) {
    if (hook_present(codec_list_hook, &codec_list_hooks::build_default_codec_list)) {
      srv_run_mutex.lock("ctrl_write_registry", __LINE__);
      call_hook(codec_list_hook, &codec_list_hooks::build_default_codec_list);
      srv_run_mutex.unlock("ctrl_write_registry", __LINE__);
    }
  } else if (index == setting::syslog_server_ip) {
    set_syslog_server(ctrl_read_registry(index));
  } else if (index == setting::write_cobjs_to_fs) {
    tables::cobjs.write_to_fs(value == "true");
  } else if (index == setting::write_legs_to_fs) {
    tables::legs.write_to_fs(value == "true");
  }
}

}  // namespace

// ---- hooks ------------------------------------------------------------------

hook_set<codec_list_hooks> codec_list_hook;

// ---- names --------------------------------------------------------------------

int setting_index(str const& name) {
  if (name.empty()) return setting_count;
  for (int i = 0; i < setting_count; i++) {
    if (setting_slots[i].name[0] != 0 && name.equal_nocase(setting_slots[i].name)) return i;
  }
  return setting_count;
}

str setting_name(int index) {
  if (!valid_index(index)) return str();
  return str(setting_slots[index].name);
}

// ---- reading and writing --------------------------------------------------------

str get_codec_list(str const& preferred, str const& list) {
  int pref = preferred.empty() ? -1 : preferred.to_int();
  str text;
  {
    mutex_guard guard(settings_mutex, "get_codec_list", __LINE__);
    text = list.empty() ? setting_values[setting::codec_preference] : list;
  }
  std::vector<int> numbers;
  for (int n = 0;; n++) {
    str word = text.word(n, ' ');
    if (word.empty()) break;
    int number = -1;
    if (word.is_number()) {
      number = word.to_int();
    } else {
      for (auto const& c : codec_names) {
        if (word.equal_nocase(c.name)) number = c.number;
      }
    }
    if (!supported_codec(number)) continue;
    if (number == pref) {
      numbers.insert(numbers.begin(), number);
    } else {
      numbers.push_back(number);
    }
  }
  str out;
  for (int number : numbers) {
    if (!out.empty()) out += ' ';
    out += str(number, 0);
  }
  return out;
}

str ctrl_read_registry(int index) {
  if (!valid_index(index)) return str();
  if (index == setting::codec_preference) return get_codec_list(str(), str());
  mutex_guard guard(settings_mutex, "ctrl_read_registry", __LINE__);
  if (branding_slot(index)) return get_brand_text(index);
  return setting_values[index];
}

str setting_stored_value(int index) {
  if (!valid_index(index)) return str();
  mutex_guard guard(settings_mutex, "setting_stored_value", __LINE__);
  auto const kept = overrides.find(index);
  return kept != overrides.end() ? kept->second.stored : setting_values[index];
}

void ctrl_write_setting(int index, str const& value) {
  if (!valid_index(index)) return;
  mutex_guard guard(settings_mutex, "ctrl_write_setting", __LINE__);
  setting_values[index] = value;
}

void ctrl_override_setting(int index, str const& value) {
  if (!valid_index(index)) return;
  mutex_guard guard(settings_mutex, "ctrl_override_setting", __LINE__);
  auto const kept = overrides.find(index);
  str const stored = kept != overrides.end() ? kept->second.stored : setting_values[index];
  overrides[index] = {value, stored};
  setting_values[index] = value;
}

void ctrl_write_registry(int index, str const& value, bool save) {
  if (!valid_index(index)) return;
  bool changed;
  {
    mutex_guard guard(settings_mutex, "ctrl_write_registry", __LINE__);
    overrides.erase(index);
    changed = setting_values[index] != value;
    if (changed) setting_values[index] = value;
  }
  if (changed) run_side_effect(index, value);
  if (save) (void)save_config();
}

bool is_secret_setting(str const& name) {
  static char const* const secrets[] = {"ip_snmp_community", "pw_pass",    "random",
                                        "presence_auth_token", "email_pass", "provpass"};
  for (char const* secret : secrets) {
    if (name.equal_nocase(secret)) return true;
  }
  return false;
}

void settings_to_page_variables(std::map<str, str>& variables) {
  mutex_guard guard(settings_mutex, "settings_to_page_variables", __LINE__);
  for (int i = 0; i < setting_count; i++) {
    str const name(setting_slots[i].name);
    if (!name.empty() && !is_secret_setting(name)) variables[name] = setting_values[i];
  }
}

// ---- the settings file ------------------------------------------------------------

int save_config() {
  mutex_guard file_guard(settings_file_mutex, "save_config", __LINE__);
  str text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>");
  {
    mutex_guard guard(settings_mutex, "save_config", __LINE__);
    for (int i = 0; i < setting_count; i++) {
      char const* name = setting_slots[i].name;
      if (name[0] == 0) continue;
      auto const kept = overrides.find(i);
      str const& value = kept != overrides.end() ? kept->second.stored : setting_values[i];
      text += '<';
      text += name;
      if (value.empty()) {
        text += "/>";
        continue;
      }
      text += '>';
      text += xml_escape(value);
      text += "</";
      text += name;
      text += '>';
    }
  }
  text += "</pbx-config>";
  if (!save_file(text, settings_file_name)) {
    count_config_write_failure();
    return 0;
  }
  // The good copy a damaged settings file is taken back from.
  (void)save_file(text, settings_good_copy_name());
  return 1;
}

str settings_good_copy_name() { return settings_file_name + ".good"; }
str settings_damaged_name() { return settings_file_name + ".damaged"; }

bool settings_text_whole(str const& text) {
  str const whole = text.trim(str(" \t\r\n"));
  if (whole.rightstr(13) != "</pbx-config>" && whole.rightstr(13) != "<pbx-config/>") return false;
  return xml_tree(whole, true).get_name() == "pbx-config";
}

namespace {

// What the loads found wrong with the settings file, until the start-up
// code, whose log is set up after the load, takes it.
std::vector<str> settings_file_notices;  // guarded by settings_file_mutex

// The text to read the settings from: the settings file when it is whole
// or missing; the good copy when it is damaged (the damaged file set aside,
// with a log line); empty when neither will do.
str settings_text_to_read() {
  bool const there = file_type(settings_file_name) == "file";
  str const content = there ? load_file(settings_file_name, 1) : str();
  if (!there || settings_text_whole(content)) {
    // An installation of before the good copies gets its first one here.
    if (there && file_type(settings_good_copy_name()) != "file")
      (void)save_file(content, settings_good_copy_name());
    return content;
  }
  str const good = load_file(settings_good_copy_name(), 1);
  if (!settings_text_whole(good)) {
    settings_file_notices.push_back(
        str_format("Settings file %s is damaged and there is no good copy %s: the defaults are "
                   "used",
                   str::arg_str(settings_file_name), str::arg_str(settings_good_copy_name())));
    return str();
  }
  rename_file(settings_file_name, settings_damaged_name());
  settings_file_notices.push_back(
      str_format("Settings file %s is damaged; it is kept as %s and the settings come from its "
                 "last good copy %s",
                 str::arg_str(settings_file_name), str::arg_str(settings_damaged_name()),
                 str::arg_str(settings_good_copy_name())));
  (void)save_file(good, settings_file_name);
  return good;
}

}  // namespace

std::vector<str> take_settings_file_notices() {
  mutex_guard guard(settings_file_mutex, "take_settings_file_notices", __LINE__);
  std::vector<str> out;
  out.swap(settings_file_notices);
  return out;
}

str settings_file_refusal() {
  if (file_type(settings_file_name) != "file") return str();
  if (settings_text_whole(load_file(settings_file_name, 1))) return str();
  if (settings_text_whole(load_file(settings_good_copy_name(), 1))) return str();
  return str_format("Settings file %s is damaged and there is no good copy %s: not starting",
                    str::arg_str(settings_file_name), str::arg_str(settings_good_copy_name()));
}

void set_setting_defaults() {
  // The new values are assembled aside and stored at once, so threads that
  // read settings meanwhile never see a half-loaded registry.
  str values[setting_count];
  {
    // The manual addresses have no default and keep what they hold.
    mutex_guard guard(settings_mutex, "set_setting_defaults", __LINE__);
    values[81] = setting_values[81];
    values[82] = setting_values[82];
  }
  for (int i = 0; i < setting_count; i++) {
    if (i == 81 || i == 82) continue;
    values[i] = (i >= 181 && i <= 186) ? get_brand_text(i) : str(setting_slots[i].default_value);
  }
  // Nothing of a damaged file is read; without a good copy the defaults
  // stay (the start-up refuses to start on such a file before this).
  str content;
  {
    mutex_guard guard(settings_file_mutex, "set_setting_defaults", __LINE__);
    content = settings_text_to_read();
  }
  if (!content.empty()) {
    xml_tree root(content, true);
    if (root.get_name() == "pbx-config") {
      str rest = root.get_value();
      while (!rest.empty()) {
        xml_tree child(xml_cut_element(rest), false);
        str name = child.get_name();
        if (name.empty()) continue;
        int index = setting_index(name);
        if (index < setting_count) {
          values[index] = child.get_text();
        } else if (name == "record_start") {
          legacy_record_start = child.get_text();
          legacy_record_codes_read = 1;
        } else if (name == "record_end") {
          legacy_record_end = child.get_text();
          legacy_record_codes_read = 1;
        } else if (name == "mailbox_call") {
          legacy_mailbox_call = child.get_text();
        }
      }
    }
  }
  {
    mutex_guard guard(settings_mutex, "set_setting_defaults", __LINE__);
    // Command-line values outlast a reload; the file's value is the stored one.
    for (auto& [index, o] : overrides) {
      o.stored = values[index];
      values[index] = o.value;
    }
    for (int i = 0; i < setting_count; i++) setting_values[i] = values[i];
  }
  // The log writer keeps its own copy, so it never reads settings while it
  // holds the log lock.
  set_log_keep(values[setting::log_keep].to_int());
  scan_audio_languages();
}

}  // namespace vantrel
