// Message copies to other mailboxes, removal and read marks by Call-ID.

#include "apps/voicemail/message_copies.h"

#include <climits>
#include <set>
#include <vector>

#include "apps/attendant/attendant_call.h"
#include "apps/voicemail/messages.h"
#include "apps/voicemail/mwi.h"
#include "apps/voicemail/notices.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The account names a destination stands for, blank-separated.
str copy_targets(int destination, str const& typed) {
  str const type = tables::users.get(destination, "type");
  if (type == "extensions") return typed;
  int const id = tables::users.get(destination, "id").to_int();
  if (type == "acds") return tables::acds.get(id, "agents");
  if (type == "hunts") {
    str list;
    for (char const* stage : {"st1_ext", "st2_ext", "st3_ext"}) {
      str const names = tables::hunts.get(id, stage);
      if (!list.empty() && !names.empty()) list += " ";
      list += names;
    }
    return list;
  }
  return str();
}

// The new row of `receiver` for a copy of `source`: written once, with
// `type` the last column set.
int make_copy_row(int receiver, int source) {
  table& messages = tables::messages;
  int const row = messages.create_row(false);
  if (row == 0) return 0;
  messages.set(row, "user", decimal_text(receiver));
  for (char const* column : {"from", "start", "urgent"}) {
    messages.set(row, column, messages.get(source, column));
  }
  messages.set(row, "filename",
               str_format("recordings/msg%d.wav", str::arg_int(row)));
  messages.set(row, "new", str("true"));
  messages.set(row, "type", str("vmail"), true);
  return row;
}

// The rows an action on `row` with `call_id` reaches: every row carrying
// a non-empty Call-ID; for an empty one only `row` itself, when it carries
// no Call-ID either.
std::set<int> grouped_rows(str const& call_id, int row) {
  table& messages = tables::messages;
  if (!call_id.empty()) return messages.search(str("callid"), call_id, INT_MAX, 0, false);
  std::set<int> rows;
  if (row > 0 && messages.has_row(row) && messages.get(row, "callid").empty()) rows.insert(row);
  return rows;
}

}  // namespace

bool copy_message_to_account(int destination, int owner, int source, str const& typed) {
  str const targets = copy_targets(destination, typed);
  if (targets.empty()) return false;
  int const domain = get_user_domain(owner);
  table& messages = tables::messages;
  std::set<int> served;
  for (int i = 0;; ++i) {
    str const name = attendant_word(targets, i);
    if (name.empty()) break;
    int const receiver = call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
    if (receiver == 0 || !call_hook(accounts_hook, &accounts_hooks::is_extension, receiver)) continue;
    if (!served.insert(receiver).second) continue;
    int const copy = make_copy_row(receiver, source);
    if (copy == 0) continue;
    str const data = load_file(messages.get(source, "filename"));
    if (save_file(data, messages.get(copy, "filename")) == 0) {
      call_log(log_app, 3, domain,
               str_format("Mailbox: copy %d of message %d could not be written",
                          str::arg_int(copy), str::arg_int(source)));
    }
    email_voicemail(copy);
    update_mwi_state(receiver);
    if (tables::users.get(destination, "type") == "extensions" && messages.has_row(source)) {
      call_cell_phones_mwi(receiver);
    }
  }
  return true;
}

void remove_messages_by_callid(str const& call_id, int row) {
  for (int r : grouped_rows(call_id, row)) {
    int const user = tables::messages.get(r, "user").to_int();
    remove_message(r);
    update_mwi_state(user);
  }
}

void mark_messages_read(str const& call_id, int row) {
  for (int r : grouped_rows(call_id, row)) {
    tables::messages.set(r, "new", str("false"), true);
    update_mwi_state(tables::messages.get(r, "user").to_int());
  }
}

}  // namespace vantrel
