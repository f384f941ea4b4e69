#include "web/forms/row_deletions.h"

#include "apps/voicemail/messages.h"
#include "apps/voicemail/mwi.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/neighbours.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

// The second piece of a field name split at runs of underscores (leading
// ones skipped; the name ends at CR or LF), as a number.
int row_id_of_field(str const& name) {
  std::string_view v = name.view();
  size_t const end = v.find_first_of("\r\n");
  if (end != std::string_view::npos) v = v.substr(0, end);
  size_t const first = v.find_first_not_of('_');
  if (first == std::string_view::npos) return 0;
  size_t const gap = v.find('_', first);
  if (gap == std::string_view::npos) return 0;
  size_t const second = v.find_first_not_of('_', gap);
  if (second == std::string_view::npos) return 0;
  std::string_view piece = v.substr(second);
  piece = piece.substr(0, piece.find('_'));
  return str(piece).to_int();
}

bool owned_by(table const& t, int row, char const* column, int account) {
  return t.has_row(row) && t.get(row, column).to_int() == account;
}

void log_no_account(char const* what) {
  log_line(log_webserver, 5, str(what));
}

// The address-book rows of the form: the "adrbook" list when the form has
// that field at all, else the row-id fields; each in the domain text and,
// for a user session's account, that account's own.
template <typename step>
void for_address_book_rows(deletion_fields const& fields, str const& domain, int account,
                           step const& run) {
  std::vector<int> const rows = fields.count(str("adrbook")) != 0
                                    ? listed_row_ids(fields, str("adrbook"))
                                    : selected_row_ids(fields);
  for (int row : rows) {
    if (!tables::adrbook.has_row(row) || tables::adrbook.get(row, "domain") != domain) continue;
    if (account != 0 && tables::adrbook.get(row, "user").to_int() != account) continue;
    run(row);
  }
}

// Removes a stored file unless its name would leave its folder.
void remove_stored_file(str const& folder, str const& name, char const* what, int row) {
  if (!file_name_inside(name)) {
    log_line(log_webserver, 3,
             str_format("Did not remove the file \"%s\" of %s %d: it names a place outside its folder",
                        str::arg_str(name), str::arg_str(str(what)), str::arg_int(row)));
    return;
  }
  remove_file(folder + name);
}

void clear_references(table& t, char const* column, str const& id) {
  for (int row : t.search(str(column), id, 1 << 30, 0, false)) t.set(row, str(column), str(), true, true);
}

}  // namespace

bool file_name_inside(str const& name) {
  std::string_view const v = name.view();
  if (v.empty() || v.front() == '/' || v.front() == '\\' || v.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  while (start <= v.size()) {
    size_t end = v.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = v.size();
    if (v.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::vector<int> selected_row_ids(deletion_fields const& fields) {
  std::vector<int> ids;
  for (auto const& [name, value] : fields) {
    int const id = row_id_of_field(name);
    if (id != 0) ids.push_back(id);
  }
  return ids;
}

std::vector<int> listed_row_ids(deletion_fields const& fields, str const& name) {
  std::vector<int> ids;
  for (str const& item : split_list(parameter_value(fields, name), ' ')) ids.push_back(item.to_int());
  return ids;
}

void delete_own_voicemails(deletion_fields const& fields, int account) {
  if (account == 0) return log_no_account("Error: Trying to delete voicemail without user logged in");
  for (int row : selected_row_ids(fields))
    if (owned_by(tables::messages, row, "user", account)) remove_message(row);
  update_mwi_state(account);
  admin_action_done();
}

void delete_own_outbounds(deletion_fields const& fields, int account) {
  if (account == 0) return log_no_account("Error: Trying to delete outbound, User not found");
  for (int row : selected_row_ids(fields))
    if (owned_by(tables::outbounds, row, "user", account)) tables::outbounds.delete_row(row);
  admin_action_done();
}

void reset_own_outbounds(deletion_fields const& fields, int account) {
  if (account == 0) return log_no_account("Error: Trying to reset outbound, User not found");
  for (int row : selected_row_ids(fields))
    if (owned_by(tables::outbounds, row, "user", account))
      tables::outbounds.set(row, "status", str(), true, true);
  admin_action_done();
}

void delete_domain_dial_plans(deletion_fields const& fields, str const& domain) {
  for (int row : selected_row_ids(fields))
    if (tables::dial_plan.has_row(row) && tables::dial_plan.get(row, "domain") == domain)
      call_hook(forms_admin_hook, &forms_admin_hooks::delete_dial_plan, row);
  admin_action_done();
}

void delete_locations(deletion_fields const& fields, session const& s) {
  bool const any_domain = session::is_admin(s.type);
  str const domain = session_variable(s, "domain");
  int const account = s.type == session::user ? session_variable(s, "id").to_int() : 0;
  int d = 0;
  bool const domain_admin = forms_rows::whole_number(domain, d) && session_admin_of_domain(s, d);
  for (int row : selected_row_ids(fields)) {
    if (!tables::locations.has_row(row)) continue;
    if (!any_domain) {
      if (tables::locations.get(row, "domain") != domain) continue;
      bool const own = account != 0 && tables::locations.get(row, "user").to_int() == account;
      if (!domain_admin && !own) continue;
    }
    tables::locations.delete_row(row);
  }
  admin_action_done();
}

void delete_address_book_entries(deletion_fields const& fields, str const& domain, int account) {
  for_address_book_rows(fields, domain, account, [](int row) { tables::adrbook.delete_row(row); });
  admin_action_done();
}

void set_address_book_entries_type(deletion_fields const& fields, str const& domain, int account,
                                   str const& type) {
  for_address_book_rows(fields, domain, account,
                        [&](int row) { tables::adrbook.set(row, "type", type, true, true); });
  admin_action_done();
}

void delete_selected_recordings(deletion_fields const& fields, str const& domain, int account,
                                bool domain_access) {
  for (int row : listed_row_ids(fields, str("playfile"))) {
    if (!tables::recs.has_row(row) || tables::recs.get(row, "d") != domain) continue;
    int const recorded = tables::recs.get(row, "a").to_int();
    bool const allowed =
        domain_access || (account != 0 && account == tables::recs.get(row, "e").to_int()) ||
        (account != 0 && account == recorded) ||
        (forms_rows::is_extension(account) &&
         call_hook(call_features_hook, &call_features_hooks::has_permission, account, recorded,
                   str("playrec"), 0) != 0);
    if (!allowed) continue;
    str const file = tables::recs.get(row, "f");
    if (!file.empty()) remove_file(file, 1);
    tables::recs.delete_row(row);
  }
  admin_action_done();
}

void delete_selected_domains(deletion_fields const& fields) {
  if (fields.count(str("domains")) != 0) {
    for (int domain : listed_row_ids(fields, str("domains")))
      if (tables::domains.has_row(domain))
        call_hook(forms_admin_hook, &forms_admin_hooks::delete_domain, domain);
  } else {
    for (int alias : selected_row_ids(fields))
      if (tables::domain_alias.has_row(alias))
        call_hook(forms_admin_hook, &forms_admin_hooks::delete_domain_alias, alias);
  }
  admin_action_done();
}

void delete_selected_mohs(deletion_fields const& fields) {
  for (int row : listed_row_ids(fields, str("moh"))) {
    if (!tables::mohs.has_row(row)) continue;
    if (tables::mohs.get(row, "type") == "file")
      remove_stored_file(str("audio_moh/"), tables::mohs.get(row, "file"), "music on hold", row);
    tables::mohs.delete_row(row);
  }
  admin_action_done();
}

void delete_audio_files(deletion_fields const& fields) {
  for (int row : selected_row_ids(fields)) {
    if (!tables::audiofiles.has_row(row)) continue;
    str const name = tables::audiofiles.get(row, "name");
    if (!name.empty()) remove_stored_file(str(), name, "audio file", row);
    str const id = forms_rows::decimal(row);
    clear_references(tables::domains, "rb", id);
    clear_references(tables::domains, "rbb", id);
    clear_references(tables::users, "rf", id);
    clear_references(tables::users, "rb", id);
    tables::audiofiles.delete_row(row);
  }
  admin_action_done();
}

}  // namespace vantrel
