#pragma once
// The settings registry: 250 global settings slots (all named), each a fixed
// index, a name and a text value, saved as the settings file "pbx.xml".
// Values are guarded by `settings_mutex` (its place in the lock order:
// foundation/lock_order.h); both halves read settings while holding their
// run mutex. Names are fixed after set_setting_defaults and
// are read without a lock.

#include <map>

#include "config/setting_ids.h"
#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {

constexpr int setting_count = 250;

struct setting_slot_info {
  char const* name;           // empty for an unused slot
  char const* default_value;  // the built-in default
};
// Names and built-in defaults by index.
extern setting_slot_info const setting_slots[setting_count];

extern mutex settings_mutex;
// The settings file (default "pbx.xml") and the default configuration
// archive (default "default.tar"); the start-up code may replace them.
extern str settings_file_name;
extern str default_config_file_name;
// The program's own executable name (set by the start-up code).
extern str program_name;

// Values of retired settings found in the settings file, for the upgrade.
extern str legacy_record_start;
extern str legacy_record_end;
extern str legacy_mailbox_call;
extern int legacy_record_codes_read;

// Index of the setting of that name (case-insensitive); 250 for none.
int setting_index(str const& name);
// The slot's name; empty outside 0..249 and for the unused slots.
str setting_name(int index);
// The current value; see the registry's read rules (137 is normalised, the
// branding slots answer the built-in texts).
str ctrl_read_registry(int index);
// The stored value itself, without the read rules of ctrl_read_registry
// (for an overridden slot the value the settings file keeps).
str setting_stored_value(int index);
// Stores a value plainly: no side effect, no saving.
void ctrl_write_setting(int index, str const& value);
// A value given on the command line (the HTTP, HTTPS and LDAP ports): reads
// see it until the process ends, also after a reload of the settings file,
// but the settings file keeps the stored value, so the value lasts only
// until the next start. An explicit ctrl_write_registry of the slot ends
// the override. No side effect.
void ctrl_override_setting(int index, str const& value);
// Stores a value, runs its side effect when it changed, saves when asked.
void ctrl_write_registry(int index, str const& value, bool save);
// Writes the settings file whole; 1 on success.
int save_config();
// The codec preference list normalised to blank-separated numbers; the
// preferred codec (decimal text, may be empty) goes first.
str get_codec_list(str const& preferred, str const& list);
// Defaults and names of every slot, then the settings file over them, then
// the scan of the audio-language folders.
void set_setting_defaults();
// Whether the setting holds a secret (the SNMP community, password hashes,
// the key of the encrypted columns, tokens, mail and provisioning
// passwords): never read out to pages or interfaces.
bool is_secret_setting(str const& name);
// Copies every named setting that is not a secret into the page variables.
void settings_to_page_variables(std::map<str, str>& variables);

}  // namespace vantrel
