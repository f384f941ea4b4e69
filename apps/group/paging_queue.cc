// The queue of paging messages: the playback calls without a caller, the
// web's requests to play and to stop, and the group's stored recording.
#include <vector>

#include "apps/group/internal/lookups.h"
#include "apps/group/paging.h"
#include "apps/voicemail/messages.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "config/schema.h"
#include "engine_control/playback.h"
#include "engine_control/prompt_names.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The account's playback call: a call object of the account without a leg.
int playback_call(int account) {
  for (int call : tables::cobjs.search("iu", decimal_text(account), table_max_row_id, 0, false)) {
    if (tables::cobjs.get(call, "leg").empty()) return call;
  }
  return 0;
}

// The first (oldest) paging message of the account in the queue state.
int first_message(int account, char const* state) {
  std::set<int> const rows = tables::messages.search3(
      "user", decimal_text(account), "type", "page", "new", state, table_max_row_id, 0, false);
  return rows.empty() ? 0 : *rows.begin();
}

str tone_if_present(str const& tone) {
  return file_exists(expand_audio_files(str(), tone)) ? tone : str();
}

// The stored recording's path when the name is "wavfile" and the file holds
// something; else empty.
str stored_recording(int account, str const& name) {
  if (name != "wavfile") return str();
  str const path = hoot_recording_path(account);
  return file_size(path) > 0 ? path : str();
}

}  // namespace

int hoot_file_acceptable(str const& file) {
  if (file.empty() || file[0] == '/') return 0;
  for (int i = 0; i < file.length(); ++i) {
    int const c = file[i];
    if (c == '\\' || c < 0x20 || c == 0x7f) return 0;
  }
  for (str const& part : split_list(file, '/')) {
    if (part == "..") return 0;
  }
  return 1;
}

void hoot_play_next(int account, int allowed) {
  int const running = playback_call(account);
  if (running != 0 && running != allowed) return;
  for (int row : tables::messages.search3("user", decimal_text(account), "type", "page", "new",
                                          "marked_for_delete", table_max_row_id, 0, false)) {
    remove_message(row);
  }
  int message = first_message(account, "to_be_played");
  if (message == 0) message = first_message(account, "permanent");
  if (message == 0) return;
  table& cobjs = tables::cobjs;
  int const call = cobjs.create_row(false);
  if (call == 0) return;
  cobjs.set(call, "domain", decimal_text(get_user_domain(account)));
  cobjs.set(call, "from", tables::messages.get(message, "from"));
  cobjs.set(call, "to", tables::messages.get(message, "to"));
  cobjs.write_row(call, false);
  group_set_cobj_account(call, account, "hoot");
  set_call_state(call, "idle");
  hoot h(call, 0);
  hoot_play_message(h, message);
}

void hoot_play_message(hoot& h, int message) {
  h.message = decimal_text(message);
  std::vector<str> list;
  str const begin = tone_if_present("$m/page_begin.wav");
  if (!begin.empty()) list.push_back(begin);
  list.push_back(tables::messages.get(message, "filename"));
  str const end = tone_if_present("$m/page_end.wav");
  if (!end.empty()) list.push_back(end);
  h.files = join_words(list);
  hoot_page_members(h, "2r", message);
}

int hoot_play_request(int requester, int domain, str const& name, str const& file) {
  call_log(log_app, 5, domain,
           str_format("Hoot %s: Request received from %s to play %s", str::arg_str(name),
                      str::arg_str(get_user_name(requester)), str::arg_str(file)));
  int const account = group_find_account(domain, name);
  if (account == 0 || group_account_type(account) != "hoots") {
    call_log(log_app, 5, domain, str_format("Hoot: %s Not a paging account", str::arg_str(name)));
    return 0;
  }
  // Only files of the exchange's own folders are played: a path outside
  // the working folder is refused, as is a requester the group would not
  // let page by phone.
  if (!hoot_file_acceptable(file)) {
    call_log(log_app, 4, domain,
             str_format("Hoot %s: refused to play %s: not a file of the working folder",
                        str::arg_str(name), str::arg_str(file)));
    return 0;
  }
  int const group = tables::users.get(account, "id").to_int();
  str perm = tables::hoots.get(group, "perm");
  if (perm.empty() && tables::hoots.get(group, "mode") != "multicast") {
    perm = tables::hoots.get(group, "ext");
  }
  if (!hoot_may_page(perm, requester)) {
    call_log(log_app, 4, domain,
             str_format("Hoot %s: %s may not page this group", str::arg_str(name),
                        str::arg_str(get_user_name(requester))));
    return 0;
  }
  table& cobjs = tables::cobjs;
  int const call = cobjs.create_row(false);
  if (call == 0) return 0;
  cobjs.set(call, "domain", decimal_text(domain));
  group_set_cobj_account(call, account, "hoot");
  cobjs.set(call, "from", get_user_uri(requester, 0));
  cobjs.set(call, "to", get_user_uri(account, 0));
  cobjs.write_row(call, false);
  set_call_state(call, "idle");
  int const message = create_message_record(call, account, "page", "wav");
  if (message != 0) {
    tables::messages.set(message, "filename", file);
    tables::messages.set(message, "new", "permanent", true);
    hoot_play_next(account, call);
  }
  hangup_call(call, 486, "Busy Here");
  return message;
}

void hoot_stop_paging(int account, int message) {
  int const call = playback_call(account);
  call_log(log_app, 4, get_user_domain(account), "Web interface requested to stop this paging");
  if (call == 0) return;
  if (tables::messages.get(message, "new") == "permanent") {
    // A requested file belongs to whoever put it there: the row goes, the
    // file stays.
    tables::messages.delete_row(message);
    tables::messages.write_row(message, false);
  } else if (tables::messages.has_row(message)) {
    tables::messages.set(message, "new", "marked_for_delete", true);
  }
  hangup_call(call, 486, "Busy Here");
}

str hoot_recording_path(int account) {
  return str_format("recordings/pag%d.wav", str::arg_int(account));
}

void hoot_delete_recording(int account, str const& name) {
  if (name != "wavfile") return;
  str const path = hoot_recording_path(account);
  remove_file(path);
  post_delete_file(path, true);
  int const group = tables::users.get(account, "id").to_int();
  if (group != 0) tables::hoots.set(group, "wavfile", str(), true);
}

str hoot_recording_links(int account, str const& name, str const& page) {
  if (stored_recording(account, name).empty()) return str();
  return str_format(
      "<a href=\"playback.wav?file=%s\" target=\"_blank\"><img src=\"img/speaker.png\"/></a>"
      "<a href=\"%s?deletewav=true&file=%s\" onclick=\"return confirm_delete();\">"
      "<img src=\"img/delete.gif\" /></a>",
      str::arg_str(name), str::arg_str(html_escape(page)), str::arg_str(name));
}

str hoot_recording_file(int account, str const& name) { return stored_recording(account, name); }

str hoot_recording_content(int account, str const& name) {
  if (name != "wavfile") return str();
  return load_file(hoot_recording_path(account));
}

}  // namespace vantrel
