// The trunk pages' data.
#include "admin/trunks/trunk_pages.h"

#include <map>
#include <set>

#include "admin/dialplans/dial_plan_pages.h"
#include "admin/directory/account_directory.h"
#include "admin/internal/rows.h"
#include "admin/internal/web_texts.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"

namespace vantrel {

using admin_internal::decimal;

namespace {

// The form's columns, each a page variable of its own name.
char const* const form_variables[] = {
    "type",          "dir",          "dis",          "reg_display",     "reg_account",
    "wrtc_dest_name", "wrtc_dest_number", "icid",     "reg_registrar",   "reg_keep",
    "reg_user",      "require",      "outbound_proxy", "remote_party",  "dial_extension",
    "trusted",       "redirect",     "rfcrtp",       "rtcpxr",          "analog",
    "rtp_begin",     "rtp_end",      "prack",        "send_email",      "use_uuid",
    "use_epid",      "ring180",      "failover",     "hru",             "hf",
    "ht",            "hpai",         "hppi",         "hrpi",            "hpr",
    "hcv",           "bcp",          "glob",         "request_timeout", "codecs",
    "codec_lock",    "dtmf_mode",    "expires",      "fraction",        "minimum",
    "from_user",     "tel",          "dtmf",         "aadr",            "interoffice",
    "dialplan",      "cid_update",   "ignore_18x_sdp", "user_defined_hdr", "hd",
    "cobusy",        "codest",
};

str translated_or(str const& item, str const& language, char const* fallback) {
  str const text = admin_internal::translate_text(str(), item, language);
  return text.empty() ? str(fallback) : text;
}

// "A&#38;B (7)", struck through when the trunk is disabled; `href` (already
// escaped for the attribute) makes it a link.
str name_cell_text(int trunk, str const& href) {
  table const& t = tables::trunks;
  str text = str_format("%s (%d)", str::arg_str(html_escape(t.get(trunk, "name"))),
                        str::arg_int(trunk));
  if (!href.empty()) text = str_format("<a href=\"%s\">%s</a>", str::arg_str(href), str::arg_str(text));
  if (t.get(trunk, "dis") == "true") text = str("<strike>") + text + "</strike>";
  return text;
}

std::set<int> trunks_of(str const& domain) {
  return tables::trunks.search("domain", domain, table_max_row_id, 0, false);
}

}  // namespace

void load_trunk_vars(session& s, str const& id_text) {
  table const& t = tables::trunks;
  int const trunk = id_text.to_int();
  s.variables["trunk"] = id_text;
  s.variables["tname"] = t.get(trunk, "name");
  s.variables["reg_global"] = t.get(trunk, "global");
  for (char const* column : form_variables) s.variables[column] = t.get(trunk, column);
}

str trunk_status_text(int trunk, str const& language) {
  table const& t = tables::trunks;
  if (t.get(trunk, "dis") == "true") return translated_or("disabled", language, "Disabled");
  if (t.get(trunk, "type") == "register") {
    str const minor = t.get(trunk, "minor");
    str const status = t.get(trunk, "status");
    if (minor.empty()) return status;
    return str_format("%s (%s)", str::arg_str(status), str::arg_str(minor));
  }
  return translated_or("enabled", language, "Enabled");
}

str trunk_list_rows(session const& s, int domain, str const& page, str const& link_page,
                    bool may_edit) {
  table const& t = tables::trunks;
  str const language = admin_internal::domain_language(domain);
  bool const checkboxes =
      session::is_admin(s.type) || ctrl_read_registry(setting::ac_dom_admin) != "false";
  // Dictionary texts are cell text like any other.
  auto translate = [&language](str const& page_name, str const& item) {
    return html_escape(admin_internal::translate_text(page_name, item, language));
  };
  std::map<str, str> rows;
  for (int trunk : trunks_of(decimal(domain))) {
    str const type = t.get(trunk, "type");
    str const id = decimal(trunk);
    str row;
    if (checkboxes) {
      row += str_format("<td><input type=\"checkbox\" name=\"%s\" id=%s/></td>",
                        str::arg_str(html_attr_escape(type + "_" + id)), str::arg_str(id));
    }
    str const href = may_edit ? html_attr_escape(link_page) + "?trunk=" + id : str();
    row += str_format("<td class=\"name\">%s</td>", str::arg_str(name_cell_text(trunk, href)));
    row += str_format("<td class=\"account\">%s</td>",
                      str::arg_str(html_escape(t.get(trunk, "reg_account"))));
    row += str_format("<td class=\"proxy\">%s</td>",
                      str::arg_str(html_escape(t.get(trunk, "outbound_proxy"))));
    row += str_format("<td status=\"status\">%s</td>",
                      str::arg_str(html_escape(trunk_status_text(trunk, language))));
    str action;
    if (type == "register") {
      action = str_format("<a href=\"%s?trunkreg=%s\">REGISTER</a>",
                          str::arg_str(html_attr_escape(page)), str::arg_str(id));
    } else if (type == "wrtc") {
      action = str_format("<a href=\"dom_gencode.htm?trunk=%s\">GENERATE</a>", str::arg_str(id));
    }
    row += str_format("<td class=\"action\" align=center>%s</td>", str::arg_str(action));
    row += str_format("<td class=\"type\">%s</td>",
                      str::arg_str(translate(page, str("dom_trunks.htm#") + type)));
    str const dir = t.get(trunk, "dir");
    str const dir_item = dir == "i" ? str("inbound") : dir == "o" ? str("outbound")
                                                                   : str("dom_trunks.htm#both");
    row += str_format("<td class=\"dir\">%s</td>", str::arg_str(translate(page, dir_item)));
    row += str_format("<td class=\"ani\">%s</td>",
                      str::arg_str(html_escape(t.get(trunk, "remote_party"))));
    row += str_format("<td class=\"global\">%s</td>",
                      str::arg_str(translate(str(), t.get(trunk, "global") == "true" ? str("yes")
                                                                                     : str("no"))));
    row += str_format("<td class=\"send\">%s</td>",
                      str::arg_str(html_escape(t.get(trunk, "dial_extension"))));
    row += str_format("<td class=\"codec\">%s</td>",
                      str::arg_str(translate(str(), t.get(trunk, "codecs").empty() ? str("no")
                                                                                   : str("yes"))));
    rows[t.get(trunk, "name")] = row;
  }
  return map_to_html_rows(rows, true, true, false);
}

str all_trunks_rows(session const& s) {
  if (!session::is_admin(s.type)) return str();
  table const& t = tables::trunks;
  str const language = admin_internal::system_language();
  std::map<str, str> rows;
  for (int trunk : t.list(table_max_row_id, 0, false)) {
    str row = str_format("<td>%s</td>", str::arg_str(name_cell_text(trunk, str())));
    for (char const* column : {"reg_account", "outbound_proxy", "remote_party"})
      row += str_format("<td>%s</td>", str::arg_str(html_escape(t.get(trunk, column))));
    row += str_format("<td>%s</td>", str::arg_str(html_escape(trunk_status_text(trunk, language))));
    rows[t.get(trunk, "name")] = row;
  }
  return map_to_html_rows(rows, true, true, false);
}

str trunk_link_rows(str const& domain, str const& link_template) {
  std::map<str, str> rows;
  for (int trunk : trunks_of(domain)) {
    str const name = tables::trunks.get(trunk, "name");
    rows[name] = expand_link_template(link_template, decimal(trunk), html_escape(name));
  }
  return map_to_html_rows(rows, true, true, false);
}

void list_trunks_json(int domain, std::vector<str>& out) {
  if (domain <= 0 || !tables::domains.has_row(domain)) return;
  std::set<int> trunks;
  domain_trunks(domain, trunks);
  out.push_back("[");
  bool first = true;
  for (int trunk : trunks) {
    if (!first) out.push_back(",");
    first = false;
    out.push_back(str_format("{\"id\":%d,\"name\":%j}", str::arg_int(trunk),
                             str::arg_str(tables::trunks.get(trunk, "name"))));
  }
  out.push_back("]");
}

}  // namespace vantrel
