// The call applications' page producers until they land (see
// internal/app_standins.h).
#include "web/templates/internal/app_standins.h"

#include "foundation/format.h"
#include "foundation/text_helpers.h"

namespace vantrel {

str hoot_file_links(int, str const&, str const&) { return str(); }
str hoot_file(int, str const&, str const&) { return str(); }
str scheduled_conferences_html(session&, str const&) { return str(); }

str conference_room_select(int, str const& name, str const& empty_label) {
  return str_format(
      "<select id=\"%s\" name=\"%s\" class=\"cCombo\">\r\n<option value=\"\">%s</option>\r\n</select>\r\n",
      str::arg_str(html_attr_escape(name)), str::arg_str(html_attr_escape(name)),
      str::arg_str(html_escape(empty_label)));
}

}  // namespace vantrel
