// The built-in phone key profiles and their copies per domain.
#include "server/key_profiles.h"

#include <set>

#include "config/schema.h"
#include "foundation/format.h"
#include "server/internal/accounts.h"

namespace vantrel {

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

// One run of keys of a built-in profile: keys first..last of one type.
struct key_run {
  int first;
  int last;
  char const* type;       // "blf", "keyevent" or "private"
  char const* parameter;  // for keyevent keys
};

struct builtin_profile {
  char const* name;
  int keys;
  key_run runs[6];
};

builtin_profile const builtin_profiles[] = {
    {"brix101",
     6,
     {{1, 2, "blf", ""},
      {3, 3, "keyevent", "F_REDIAL"},
      {4, 4, "keyevent", "F_DIRECTORY_SEARCH"},
      {5, 5, "keyevent", "F_TRANSFER"},
      {6, 6, "keyevent", "F_MUTE"}}},
    {"brix102", 12, {{1, 12, "blf", ""}}},
    {"brix103", 12, {{1, 12, "blf", ""}}},
    {"brix104", 12, {{1, 12, "blf", ""}}},
    {"brix105",
     5,
     {{1, 1, "keyevent", "F_DND"},
      {2, 2, "keyevent", "F_DIRECTORY_SEARCH"},
      {3, 3, "keyevent", "F_SETTINGS"},
      {4, 4, "keyevent", "F_TRANSFER"},
      {5, 5, "keyevent", "F_HOLD"}}},
    {"brix106", 18, {{1, 6, "private", ""}, {7, 18, "blf", ""}}},
    {"brix107", 16, {{1, 4, "private", ""}, {5, 16, "blf", ""}}},
    {"brix108", 4, {{1, 4, "private", ""}}},
    {"brix109", 4, {{1, 4, "private", ""}}},
    {"brix110", 15, {{1, 15, "blf", ""}}},
};

// The names of the domain's extensions, without duplicates, in byte order,
// each followed by one blank.
str extension_list(str const& domain) {
  std::set<str> names;
  for (int id : tables::users.search2("domain", domain, "type", "extensions", table_max_row_id, 0, false)) {
    str const name = server_internal::account_name(id);
    if (!name.empty()) names.insert(name);
  }
  str out;
  for (str const& n : names) {
    out += n;
    out += ' ';
  }
  return out;
}

}  // namespace

bool is_builtin_key_profile(str const& name) {
  for (builtin_profile const& p : builtin_profiles) {
    if (name == p.name) return true;
  }
  return false;
}

bool has_key_profile(str const& domain, str const& name) {
  return tables::button_lists.find2("domain", domain, "name", name) != 0;
}

void add_blf_key(int key, int& index, str const& extensions, key_map& types,
                 key_map& parameters) {
  types[decimal(key)] = "blf";
  parameters[decimal(key)] = extensions.word(index, ' ');
  index++;
}

void add_key_profile(str const& domain, str const& name, int count, key_map const& types,
                     key_map const& parameters) {
  int const profile = tables::button_lists.create_row(false);
  if (profile == 0) return;
  tables::button_lists.set(profile, "name", name);
  tables::button_lists.set(profile, "domain", domain, true, true);
  auto text_of = [](key_map const& m, str const& key) {
    auto found = m.find(key);
    return found == m.end() ? str() : found->second;
  };
  for (int key = 1; key <= count; key++) {
    int const row = tables::buttons.create_row(false);
    if (row == 0) return;
    str const number = decimal(key);
    tables::buttons.set(row, "profile", decimal(profile));
    tables::buttons.set(row, "number", number);
    tables::buttons.set(row, "type", text_of(types, number));
    tables::buttons.set(row, "parameter", text_of(parameters, number), true, true);
  }
}

void create_domain_key_profiles(str const& domain) {
  // The names are gathered only for a profile that is missing: at a start
  // every domain has its profiles already.
  str extensions;
  bool listed = false;
  for (builtin_profile const& p : builtin_profiles) {
    if (has_key_profile(domain, p.name)) continue;
    if (!listed) {
      extensions = extension_list(domain);
      listed = true;
    }
    key_map types;
    key_map parameters;
    int index = 0;
    for (key_run const& run : p.runs) {
      if (run.first == 0) break;
      for (int key = run.first; key <= run.last; key++) {
        if (str(run.type) == "blf") {
          add_blf_key(key, index, extensions, types, parameters);
        } else {
          types[decimal(key)] = run.type;
          parameters[decimal(key)] = run.parameter;
        }
      }
    }
    add_key_profile(domain, p.name, p.keys, types, parameters);
  }
}

void create_key_profiles() {
  for (int id = tables::domains.first_id(); id != 0; id = tables::domains.next_id(id)) {
    create_domain_key_profiles(decimal(id));
  }
}

}  // namespace vantrel
