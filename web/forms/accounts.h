#pragma once
// The account forms: one account's page (editaccount), new accounts from
// the ten-row form, the type lists and CSV (addacc), one column for a range
// of accounts (bulkupdate), the account's files (deletewav, deletepic,
// editfiles) and the actions on the ticked accounts of a domain's list.
// Main thread, ctrl_run_mutex held, inside the handler's row batch.

#include <map>
#include <vector>

#include "foundation/str.h"
#include "web/forms/form_commands.h"
#include "web/server/sessions.h"

namespace vantrel {

// The account types; each has a table of its name.
extern char const* const account_type_names[11];
bool is_account_type(str const& type);

// The form commands.
void edit_account(form_call& call);
void add_accounts(form_call& call);
void bulk_update(form_call& call);

// Writes a column of an account from its page, or refuses it: 1 when done
// or refused here, 0 when the caller writes the value. `row` is the row of
// `table` the field addresses.
int apply_account_field(session const& s, str const& table, int account, int row,
                        str const& column, str const& value);
// Whether a form of the session may write the column of the row of the
// table while it edits the account (whose type row is `own_row`): never the
// ownership columns of `users` for sessions other than administrators, and
// then only the account's `users` row, its type row and rows whose `user`
// column is the account. A refusal is logged.
bool form_may_write(session const& s, int account, str const& table, int row,
                    str const& column);
// Opens plug-and-play provisioning of an extension for the minutes.
void open_pnp_window(int account, int minutes);

// CSV: the first line names the columns, every further line is one
// account by "type" and "alias" (names separated by blanks). Every line
// makes a new account, whatever account the session's page shows; the
// refusals' page variables land in the session.
void create_accounts_from_csv(str const& text, session& s);
void update_accounts_from_csv(str const& text, session const& s);

// Account files of the account in the page variable "id".
void delete_account_wav(form_call& call);
void delete_account_picture(form_call& call);
void edit_account_files(form_call& call);

// The actions on the accounts named in the field "accounts".
using account_fields = std::map<str, str>;
void delete_selected_accounts(int domain, account_fields const& fields);
void reboot_selected_accounts(int domain, account_fields const& fields);
void disable_selected_accounts(int domain, account_fields const& fields);
void enable_selected_accounts(int domain, account_fields const& fields);
void clear_selected_registrations(int domain, account_fields const& fields);
void remove_selected_cellphones(int domain, account_fields const& fields);
void remove_selected_emails(int domain, account_fields const& fields);
void remove_selected_macs(int domain, account_fields const& fields);
void open_pnp_selected(int domain, account_fields const& fields);
void resync_selected_accounts(int domain, account_fields const& fields);
void reset_dnd_selected(int domain, account_fields const& fields);
void set_address_book_visibility(int domain, account_fields const& fields, bool visible);
void turn_off_vpa_selected(int domain, account_fields const& fields);
void intercom_all_selected(int domain, account_fields const& fields);
void secure_selected_extensions(int domain, account_fields const& fields);
void welcome_email_selected(int domain, account_fields const& fields);
void cleanup_selected_extensions(int domain, account_fields const& fields);
void delete_vmail_selected(int domain, account_fields const& fields);
// The field "acc_action" chooses one of the above (exact text); others
// do nothing.
void run_account_action(http_request const& request, int domain, str const& action);

// The form-command entries of the actions (the domain is the form's).
void account_action_command(form_call& call);
void delete_selected_command(form_call& call);
void reboot_selected_command(form_call& call);
void disable_selected_command(form_call& call);
void enable_selected_command(form_call& call);
void clear_reg_command(form_call& call);
void remove_cellphone_command(form_call& call);
void remove_email_command(form_call& call);
void remove_mac_command(form_call& call);

}  // namespace vantrel
