// Recording control of a user's current call.
#include "web/server/recording_control.h"

#include <limits>
#include <set>

#include "apps/group/pickup.h"
#include "call_control/recording.h"
#include "config/schema.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/neighbours.h"

namespace vantrel {

namespace {

int connected_leg(int account) {
  int const leg = find_connected_leg(account);
  return leg > 0 && tables::legs.has_row(leg) ? leg : 0;
}

// Every leg of the leg's call (the same `ref`), ascending.
std::set<int> legs_of_call(int leg) {
  return tables::legs.search(str("ref"), tables::legs.get(leg, "ref"),
                             std::numeric_limits<int>::max(), 0, false);
}

bool has_word(str const& words, char const* word) { return split_set(words, ' ').count(str(word)) != 0; }

void log_recording(int domain, str const& text) { log_line_domain(log_app, 5, domain, text); }

// Sets or clears the word "mute" of every leg of the call.
void mute_call(int own_leg, int account, int domain, bool mute) {
  str const user = get_user_name(account);
  for (int leg : legs_of_call(own_leg)) {
    post_set_mute_recording(tables::legs.get(leg, "id"), mute);
    std::set<str> modes = split_set(tables::legs.get(leg, "rm"), ' ');
    if (mute) {
      modes.insert(str("mute"));
    } else {
      modes.erase(str("mute"));
    }
    tables::legs.set(leg, "rm", join_set(modes), true);
    log_recording(domain, str_format(mute ? "User %s muted recording" : "User %s unmuted recording",
                                     str::arg_str(user)));
  }
}

void abort_call_recordings(int own_leg, int account, int domain) {
  str const own_dialog = tables::legs.get(own_leg, "id");
  str const user = get_user_name(account);
  for (int leg : legs_of_call(own_leg)) {
    for (str const& file : split_set(tables::legs.get(leg, "rec"), ' ')) {
      post_set_recording(own_dialog, str("tape"), str(), false, false, str());
      log_recording(domain, str_format("User %s aborted recording of %s", str::arg_str(user),
                                       str::arg_str(file)));
      post_delete_file(file, false);
    }
    tables::legs.set(leg, "rec", str(), true);
    tables::legs.set(leg, "recu", str(), true);
  }
}

}  // namespace

void record_control(int account, str const& command) {
  int const leg = connected_leg(account);
  if (leg == 0) return;
  int const domain = get_user_domain(account);
  if (command == "on" || command == "off") {
    handle_dialog_rec(tables::legs.get(leg, "id"), command);
    log_recording(domain, str_format("Turn recording %s, user %s", str::arg_str(command),
                                     str::arg_str(get_user_from_header(account, str()))));
  } else if (command == "abort") {
    abort_call_recordings(leg, account, domain);
  } else if (command == "mute" || command == "unmute") {
    mute_call(leg, account, domain, command == "mute");
  }
}

void recording_state_variables(std::map<str, str>& variables) {
  auto const user = variables.find(str("user"));
  int const leg = connected_leg(user == variables.end() ? 0 : user->second.to_int());
  if (leg == 0) {
    variables[str("idle")] = "true";
    return;
  }
  variables[str("idle")] = "false";
  bool recorded = false;
  for (int other : legs_of_call(leg)) {
    if (!tables::legs.get(other, "rec").empty()) {
      recorded = true;
      break;
    }
  }
  str const modes = tables::legs.get(leg, "rm");
  bool const adhoc = has_word(modes, "adhoc");
  variables[str("rec")] = recorded ? "true" : "false";
  variables[str("adhoc")] = adhoc ? "true" : "false";
  variables[str("mute")] = recorded || adhoc ? (has_word(modes, "mute") ? "true" : "false") : "";
}

}  // namespace vantrel
