// Recordings of auto attendants and IVR nodes on the web pages.

#include "apps/attendant/recordings.h"

#include "config/schema.h"
#include "engine_control/playback.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

str recording_links(str const& name, str const& page) {
  str const n = html_attr_escape(name);
  return str_format(
      "<a href=\"playback.wav?file=%s\" target=\"_blank\"><img src=\"img/speaker.png\"/></a>"
      "<a href=\"%s?deletewav=true&file=%s\" onclick=\"return confirm_delete();\">"
      "<img src=\"img/delete.gif\" /></a>",
      str::arg_str(n), str::arg_str(html_attr_escape(page)), str::arg_str(n));
}

// Removes the file, drops it from the engine's cache and empties the column.
void delete_recording(str const& path, table& settings, int row, str const& column) {
  remove_file(path);
  post_delete_file(path, true);
  if (row != 0) settings.set(row, column, str(), true, true);
}

}  // namespace

str attendant_recording_path(int account, str const& name) {
  if (name == "wavfile") return str_format("recordings/att%d.wav", str::arg_int(account));
  if (name.leftstr(2) != "wf") return str();
  str const k = name.midstr(2);
  if (!k.is_number()) return str();
  return str_format("recordings/att%s_%d.wav", str::arg_str(k), str::arg_int(account));
}

str attendant_recording_file(int account, str const& name, str const&) {
  str const path = attendant_recording_path(account, name);
  return !path.empty() && file_exists(path) ? path : str();
}

str attendant_recording_links(int account, str const& name, str const& page) {
  if (attendant_recording_file(account, name, page).empty()) return str();
  return recording_links(name, page);
}

str attendant_recording_data(int account, str const& name) {
  str const path = attendant_recording_path(account, name);
  return path.empty() ? str() : load_file(path);
}

void attendant_delete_recording(int account, str const& name) {
  str const path = attendant_recording_path(account, name);
  if (path.empty()) return;
  delete_recording(path, tables::attendants, tables::users.get(account, "id").to_int(), name);
}

str ivrnode_recording_path(int account) {
  return str_format("recordings/ivr%d.wav", str::arg_int(account));
}

str ivrnode_recording_file(int account, str const& name) {
  if (name != "wavfile") return str();
  str const path = ivrnode_recording_path(account);
  return file_exists(path) ? path : str();
}

str ivrnode_recording_link(int account, str const& name, str const& page) {
  if (ivrnode_recording_file(account, name).empty()) return str();
  return recording_links(name, page);
}

str ivrnode_recording_content(int account, str const& name) {
  if (name != "wavfile") return str();
  return load_file(ivrnode_recording_path(account), 1);
}

void ivrnode_delete_recording(int account, str const& name) {
  if (name != "wavfile") return;
  delete_recording(ivrnode_recording_path(account), tables::ivrnodes,
                   tables::users.get(account, "id").to_int(), str("wavfile"));
}

}  // namespace vantrel
