// "wavlink" and "wavfile": the recordings of the account on the page (the
// page variable "id"). Auto attendants and IVR nodes answer through their
// own recording functions; other account types show nothing yet.

#include "apps/attendant/recordings.h"
#include "config/schema.h"
#include "web/templates/internal/command_handlers.h"

namespace vantrel {

namespace {

// The page's account and its type; 0 when the row is missing or, for
// anything but an administrator, lies outside the session's domain.
int recording_account(ssi_call const& call, str& type) {
  int const account = call.variable("id").to_int();
  if (account < 1 || !tables::users.has_row(account)) return 0;
  if (!session::is_admin(call.s.type) && tables::users.get(account, "domain") != call.variable("domain"))
    return 0;
  type = tables::users.get(account, "type");
  return account;
}

}  // namespace

ssi_result ssi_wavlink(ssi_call& call) {
  str type;
  int const account = recording_account(call, type);
  if (account == 0) return ssi_result::done;
  str const page = call.variable("filename");
  if (type == "attendants") call.append(attendant_recording_links(account, call.arg(1), page));
  else if (type == "ivrnodes") call.append(ivrnode_recording_link(account, call.arg(1), page));
  return ssi_result::done;
}

ssi_result ssi_wavfile(ssi_call& call) {
  str type;
  int const account = recording_account(call, type);
  if (account == 0) return ssi_result::done;
  if (type == "attendants")
    call.append(attendant_recording_file(account, call.arg(1), call.variable("filename")));
  else if (type == "ivrnodes") call.append(ivrnode_recording_file(account, call.arg(1)));
  return ssi_result::done;
}

}  // namespace vantrel
