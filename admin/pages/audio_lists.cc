// The music-on-hold and audio-file lists and the music-on-hold form.
#include "admin/pages/audio_lists.h"

#include <map>

#include "admin/internal/rows.h"
#include "admin/internal/web_texts.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using admin_internal::decimal;

namespace {

// The domain cell text of a row, escaped: the translated "all" for every
// domain, else the domain's name.
str audio_domain_cell(str const& domain, str const& language) {
  if (domain.empty()) return html_escape(admin_internal::translate_text(str(), "all", language));
  return html_escape(get_domain_name(domain.to_int()));
}

}  // namespace

str moh_rows(session const& s, str const& link_page) {
  if (!session::is_admin(s.type)) return str();
  table const& t = tables::mohs;
  str const language = admin_internal::system_language();
  str const link = html_attr_escape(link_page);
  std::map<str, str> rows;
  for (int moh : t.list(table_max_row_id, 0, false)) {
    str const id = decimal(moh);
    rows[t.get(moh, "name") + id] = str_format(
        "<td><input type=\"checkbox\" name=moh_%s></td><td><a href=\"%s?editmoh=%s\">%s</a></td>"
        "<td>%s</td><td>%s</td><td>%s</td>",
        str::arg_str(id), str::arg_str(link), str::arg_str(id),
        str::arg_str(html_escape(t.get(moh, "name"))), str::arg_str(html_escape(t.get(moh, "type"))),
        str::arg_str(html_escape(t.get(moh, "file"))),
        str::arg_str(audio_domain_cell(t.get(moh, "domain"), language)));
  }
  return map_to_html_rows(rows, true, true, false);
}

str audio_file_rows(session const& s, str const& /*page*/) {
  if (!session::is_admin(s.type)) return str();
  table const& t = tables::audiofiles;
  str const language = admin_internal::system_language();
  std::map<str, str> rows;
  for (int file : t.list(table_max_row_id, 0, false)) {
    str const id = decimal(file);
    str const atype = t.get(file, "atype");
    str const flag = admin_internal::translate_text(
        str(), atype.empty() || atype == "false" ? str("no") : str("yes"), language);
    rows[t.get(file, "name") + id] = str_format(
        "<td><input type=\"checkbox\" name=audio_%s></td><td>%s</td><td>%s</td><td>%s</td>"
        "<td>%s</td><td>%s</td><td>%s</td><td><a href=\"playback.wav?file=audiofile_%s\" "
        "target=\"_blank\"><img src=\"img/speaker.png\"></a></td>",
        str::arg_str(id), str::arg_str(html_escape(t.get(file, "name"))),
        str::arg_str(html_escape(flag)), str::arg_str(html_escape(t.get(file, "desc"))),
        str::arg_str(audio_domain_cell(t.get(file, "domain"), language)),
        str::arg_str(html_escape(t.get(file, "date"))), str::arg_str(html_escape(t.get(file, "who"))),
        str::arg_str(id));
  }
  return map_to_html_rows(rows, true, true, false);
}

void load_moh_vars(session& s, int moh) {
  table const& t = tables::mohs;
  bool const found = moh > 0 && t.has_row(moh);
  s.variables["moh_id"] = moh > 0 ? decimal(moh) : str();
  s.variables["moh_name"] = found ? t.get(moh, "name") : str();
  s.variables["moh_type"] = found ? t.get(moh, "type") : str();
  s.variables["moh_file"] = found ? t.get(moh, "file") : str();
  s.variables["moh_domain"] = found ? t.get(moh, "domain") : str();
}

}  // namespace vantrel
