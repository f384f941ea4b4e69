// The call applications' page producers until they land (see
// internal/app_standins.h).
#include "web/templates/internal/app_standins.h"

#include "foundation/format.h"
#include "foundation/text_helpers.h"

namespace vantrel {

str acd_recording_links(int, str const&, str const&) { return str(); }
str acd_recording_file(int, str const&, str const&) { return str(); }
str hoot_file_links(int, str const&, str const&) { return str(); }
str hoot_file(int, str const&, str const&) { return str(); }
str scheduled_conferences_html(session&, str const&) { return str(); }
str acd_live_calls_rows(int, int, str const&, str const&, str const&, str const&, bool) {
  return str();
}
str acd_recordings_page(int, int) { return str(); }
void acd_statistics(int, std::map<str, str>& values, int, int, str const&) {
  for (char const* name :
       {"redirect_waiting", "redirect_ringing", "hangup_waiting", "hangup_ringing", "user_interaction"})
    values[str(name)] = "0";
  values[str("agents")] = str();
}

str conference_room_select(int, str const& name, str const& empty_label) {
  return str_format(
      "<select id=\"%s\" name=\"%s\" class=\"cCombo\">\r\n<option value=\"\">%s</option>\r\n</select>\r\n",
      str::arg_str(html_attr_escape(name)), str::arg_str(html_attr_escape(name)),
      str::arg_str(html_escape(empty_label)));
}

}  // namespace vantrel
