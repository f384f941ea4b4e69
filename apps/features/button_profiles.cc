// Button profiles and the key blocks sent to the phones.
#include "apps/features/button_profiles.h"

#include <set>

#include "apps/features/button_states.h"
#include "apps/features/internal/lookups.h"
#include "apps/features/presence_records.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/instant_messages.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_requests.h"

namespace vantrel {

using features_internal::decimal;

namespace {

std::set<int> rows_of(table const& t, char const* column, str const& value) {
  return t.search(column, value, table_max_row_id, 0, false);
}

str const buttons_subject("buttons");
str const buttons_type("application/x-buttons");

// A value goes into the block as it is, except line ends: a CR or LF in a
// label or a caller's name would add lines (and keys) to the phone's block.
void add_line(str& out, char key, str const& value) {
  out += key;
  out += '=';
  for (int i = 0; i < value.length(); i++) {
    if (value[i] != '\r' && value[i] != '\n') out += char(value[i]);
  }
  out += "\r\n";
}

void apply_label(int button, button_state& st) {
  str const label = tables::buttons.get(button, "label");
  if (!label.empty()) st.l = label;
}

// Returns false for a type that has no block.
bool fill_state(int button, int viewer, button_state& st) {
  str const type = tables::buttons.get(button, "type");
  int const user = tables::buttons.get(button, "user").to_int();
  str const parameter = tables::buttons.get(button, "parameter");
  str const label = tables::buttons.get(button, "label");
  if (type == "shared") {
    shared_line_button_state(button, st);
    apply_label(button, st);
  } else if (type == "extension" || type == "long") {
    account_button_state(user, st, type == "long");
    apply_label(button, st);
  } else if (type == "queue") {
    account_button_state(user, st, 1);
  } else if (type == "blf" || type == "blf1") {
    if (user != 0) account_button_state(user, st, 0);
    if (type == "blf" && st.c == "pickup") return true;
    st.n = parameter;
    st.l = label.empty() ? parameter : label;
    if (st.c == "pickup") st.n = str();
    st.a = str("invite");
  } else if (type == "blf2") {
    account_button_state(user, st, 0);
    apply_label(button, st);
    st.a = str("invite");
    st.n = str();
  } else if (type == "intercom") {
    if (!features_internal::is_extension(user)) return true;
    account_button_state(user, st, 0);
    str const code = tables::domains.get(get_user_domain(viewer), "code_intercom");
    if (!code.empty() && !parameter.empty()) {
      st.n = code + parameter;
      st.l = label.empty() ? parameter : label;
      st.a = str("invite");
    }
  } else if (type == "flag") {
    flag_button_state(user, st);
    apply_label(button, st);
  } else if (type == "park") {
    park_button_state(user, st);
    apply_label(button, st);
  } else if (type == "dnd") {
    dnd_button_state(viewer, st);
    apply_label(button, st);
  } else if (type == "redirect") {
    redirect_button_state(viewer, parameter, st);
    apply_label(button, st);
  } else if (type == "mwi") {
    mwi_button_state(user, st);
    apply_label(button, st);
  } else if (type == "login") {
    login_button_state(viewer, user, st);
    apply_label(button, st);
  } else if (type == "speed") {
    st.n = parameter;
    st.a = str("invite");
    st.l = label.empty() ? parameter : label;
  } else if (type == "cell") {
    cell_button_state(viewer, st.c, st.n, st.l, st.o);
    apply_label(button, st);
  } else if (type == "record" || type == "private") {
    // The key line alone.
  } else {
    return false;
  }
  return true;
}

void send_buttons(int account, int registration, str const& body) {
  call_hook(message_control_hook, &message_control_hooks::send_instant_message, account,
            account, registration, body, buttons_type, buttons_subject);
}

}  // namespace

int find_button_profile(int account, str const& name) {
  int const personal = tables::button_lists.find("user", decimal(account));
  if (account != 0 && personal != 0) return personal;
  int const chosen = features_internal::extension_value(account, str("profile")).to_int();
  if (chosen != 0) return chosen;
  if (name.empty()) return 0;
  // The registrar hands over the phone's "buttons-<name>" item lower-cased,
  // so a name that differs only in case is taken when no name is equal.
  str const domain = decimal(get_user_domain(account));
  int same_but_case = 0;
  for (int row : rows_of(tables::button_lists, "domain", domain)) {
    str const own = tables::button_lists.get(row, "name");
    if (own == name) return row;
    if (same_but_case == 0 && own.equal_nocase(name)) same_but_case = row;
  }
  return same_but_case;
}

void create_button_profile(int domain, str const& name) {
  if (domain == 0) return;
  int const row = tables::button_lists.create_row(false);
  tables::button_lists.set(row, "name", name);
  tables::button_lists.set(row, "domain", decimal(domain), true);
}

void copy_button_profile(int source, str const& name) {
  if (source == 0) return;
  int const profile = tables::button_lists.create_row(false);
  tables::button_lists.set(profile, "name", name);
  tables::button_lists.set(profile, "domain", tables::button_lists.get(source, "domain"), true);
  for (int button : rows_of(tables::buttons, "profile", decimal(source))) {
    int const copy = tables::buttons.create_row(false);
    for (char const* column : {"number", "type", "parameter", "label", "user", "line"}) {
      tables::buttons.set(copy, column, tables::buttons.get(button, column));
    }
    tables::buttons.set(copy, "profile", decimal(profile), true);
  }
}

void delete_button_profile(int profile) {
  for (int row : rows_of(tables::extensions, "profile", decimal(profile))) {
    tables::extensions.set(row, "profile", str(), true);
  }
  if (profile == 0) return;
  tables::buttons.delete_rows(str("profile"), decimal(profile));
  tables::button_lists.delete_row(profile);
}

void set_registration_buttons(int account, int profile) {
  str const value = profile != 0 ? decimal(profile) : str();
  for (int row : rows_of(tables::registrations, "fuser", decimal(account))) {
    tables::registrations.set(row, "buttons", value, true);
  }
}

str button_state_lines(int button, int viewer) {
  button_state st;
  st.k = tables::buttons.get(button, "number");
  if (!fill_state(button, viewer, st)) return str();
  str out;
  add_line(out, 'k', st.k);
  for (auto const& [key, value] :
       {std::pair{'c', &st.c}, {'x', &st.x}, {'i', &st.i}, {'b', &st.b}, {'n', &st.n},
        {'a', &st.a}, {'l', &st.l}, {'m', &st.m}, {'s', &st.s}, {'f', &st.f}, {'d', &st.d},
        {'o', &st.o}}) {
    if (!value->empty()) add_line(out, key, *value);
  }
  out += "\r\n";
  return out;
}

void send_button_states(int registration) {
  ctrl_run_mutex.must_own("send_button_states", __LINE__);
  int const profile = tables::registrations.get(registration, "buttons").to_int();
  if (profile == 0) return;
  int const viewer = tables::registrations.get(registration, "fuser").to_int();
  str body;
  for (int button : rows_of(tables::buttons, "profile", decimal(profile))) {
    body += button_state_lines(button, viewer);
  }
  if (!body.empty()) send_buttons(viewer, registration, body);
}

void send_button_update(int button, int forced) {
  ctrl_run_mutex.must_own("send_button_update", __LINE__);
  str const type = tables::buttons.get(button, "type");
  if (!forced && button_has_no_state(type)) return;
  str const profile = tables::buttons.get(button, "profile");
  if (profile.empty()) return;
  std::set<int> const targets = rows_of(tables::registrations, "buttons", profile);
  if (targets.empty()) return;
  if (is_account_state_button(type)) {
    for (int row : targets) {
      int const viewer = tables::registrations.get(row, "fuser").to_int();
      str const body = button_state_lines(button, viewer);
      send_buttons(viewer, 0, body);
    }
    return;
  }
  int const watched = tables::buttons.get(button, "user").to_int();
  str const shared = button_state_lines(button, watched);
  for (int row : targets) {
    int const viewer = tables::registrations.get(row, "fuser").to_int();
    if (!may_subscribe_dialog(watched, viewer)) continue;
    send_buttons(viewer, 0, shared.empty() ? button_state_lines(button, viewer) : shared);
  }
}

}  // namespace vantrel
