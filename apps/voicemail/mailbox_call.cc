// Loading and writing back the mailbox call object.

#include "apps/voicemail/mailbox_call.h"

#include <atomic>

#include "apps/attendant/attendant_call.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

std::atomic<long> mailbox_writes{0};

char const* const mailbox_columns[8] = {"is", "if", "i1", "i2", "i3", "i4", "i5", "i6"};

}  // namespace

long mailbox_row_writes() { return mailbox_writes.load(std::memory_order_relaxed); }

int first_message_row(str const& list) { return attendant_word(list, 0).to_int(); }

mailbox::mailbox(int call_object, int leg_row) : cobj(call_object), leg(leg_row) {
  table& cobjs = tables::cobjs;
  if (leg == 0) leg = cobjs.get(cobj, "leg").to_int();
  dialog_id = tables::legs.get(leg, "id");
  for (int i = 0; i < 8; ++i) loaded_columns[i] = cobjs.get(cobj, mailbox_columns[i]);
  account = cobjs.get(cobj, "iu").to_int();
  state = loaded_columns[0];
  playlist = loaded_columns[1];
  message_list = loaded_columns[2];
  digits = loaded_columns[3];
  counts = loaded_columns[4];
  current_message = loaded_columns[5].to_int();
  speed = loaded_columns[6];
  pin_failures = loaded_columns[7].to_int();
}

mailbox::~mailbox() {
  table& cobjs = tables::cobjs;
  if (!cobjs.has_row(cobj)) return;
  str const now[8] = {state,  playlist, message_list, digits, counts, decimal_text(current_message),
                      speed, decimal_text(pin_failures)};
  bool changed = false;
  for (int i = 0; i < 8; ++i) {
    if (now[i] == loaded_columns[i]) continue;
    cobjs.set(cobj, mailbox_columns[i], now[i], false, true);
    changed = true;
  }
  if (!changed) return;
  cobjs.write_row(cobj, true);
  mailbox_writes.fetch_add(1, std::memory_order_relaxed);
}

int mailbox::domain() const { return account == 0 ? 0 : get_user_domain(account); }

str mailbox::extension_setting(char const* column) const {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

str mailbox::domain_setting(char const* column) const {
  int const d = domain();
  return d == 0 ? str() : tables::domains.get(d, column);
}

}  // namespace vantrel
