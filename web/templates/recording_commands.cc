// "wavlink", "wavfile", "piclink" and "picfile": the recordings and the
// picture of the account on the page (the page variable "id"), each type
// through its own producer: extensions (greetings, picture), auto
// attendants, IVR nodes, agent groups, hoot lines; other types show
// nothing.

#include "apps/acd/web_views.h"
#include "apps/attendant/recordings.h"
#include "apps/voicemail/greeting_files.h"
#include "config/schema.h"
#include "apps/group/paging.h"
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
  str const file = call.arg(1);
  if (type == "extensions") call.append(ssi_wavlink(account, file, page));
  else if (type == "attendants") call.append(attendant_recording_links(account, file, page));
  else if (type == "ivrnodes") call.append(ivrnode_recording_link(account, file, page));
  else if (type == "acds") call.append(acd_recording_links(account, file, page));
  else if (type == "hoots") call.append(hoot_recording_links(account, file, page));
  return ssi_result::done;
}

ssi_result ssi_wavfile(ssi_call& call) {
  str type;
  int const account = recording_account(call, type);
  if (account == 0) return ssi_result::done;
  str const page = call.variable("filename");
  str const file = call.arg(1);
  if (type == "extensions") call.append(ssi_wavfile(account, file, page));
  else if (type == "attendants") call.append(attendant_recording_file(account, file, page));
  else if (type == "ivrnodes") call.append(ivrnode_recording_file(account, file));
  else if (type == "acds") call.append(acd_recording_file(account, file));
  else if (type == "hoots") call.append(hoot_recording_file(account, file));
  return ssi_result::done;
}

ssi_result ssi_piclink(ssi_call& call) {
  str type;
  int const account = recording_account(call, type);
  if (account != 0 && type == "extensions")
    call.append(ssi_piclink(account, call.arg(1), call.variable("filename")));
  return ssi_result::done;
}

ssi_result ssi_picfile(ssi_call& call) {
  str type;
  int const account = recording_account(call, type);
  if (account != 0 && type == "extensions" && call.arg(1) == "picture")
    call.append(ssi_picfile(account, call.arg(1), call.variable("filename")));
  return ssi_result::done;
}

}  // namespace vantrel
