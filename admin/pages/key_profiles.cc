// The key-profile pages' data.
#include "admin/pages/key_profiles.h"

#include <algorithm>

#include "admin/dialplans/dial_plan_pages.h"
#include "admin/directory/account_directory.h"
#include "admin/internal/rows.h"
#include "admin/internal/web_texts.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/key_profiles.h"
#include "apps/features/button_profiles.h"

namespace vantrel {

using admin_internal::decimal;
using admin_internal::is_decimal;

namespace {

char const number_cell_style[] =
    "width:45px; background-image:url('img/button_transparent.png');"
    "background-repeat:no-repeat;background-position:center";

// The sort key of a key number: the last five characters of "0000" and a
// decimal number (so 12 sorts after 9), else the number itself.
str key_sort_key(str const& number) {
  if (!is_decimal(number)) return number;
  str const padded = str("0000") + number;
  return padded.rightstr(5);
}

// The account a key points to, as stored in its `user` column.
str linked_account(str const& type, str const& parameter, int domain, str const& owner) {
  if (type == "dnd" || type == "redirect" || type == "cell") return str("0");
  if (type == "login") return owner;
  return decimal(find_account(domain, parameter, false, false));
}

str session_language(session const& s) {
  str const language = session_variable(s, "langsel");
  return language.empty() ? str("en") : language;
}

// Whether the session may see and edit the profile: administrator types
// any, others one of the domain in their page variable "domain".
bool may_see_profile(session const& s, str const& profile) {
  if (session::is_admin(s.type)) return true;
  int const domain = session_variable(s, "domain").to_int();
  int const id = profile.to_int();
  return domain != 0 && id > 0 && tables::button_lists.get(id, "domain").to_int() == domain;
}

// The text before the first "?".
str page_before_query(str const& link) { return link.word(0, '?'); }

}  // namespace

std::vector<str> button_option_list(std::vector<str> const& words, str const& page,
                                    str const& language, bool literal_labels, bool with_extra) {
  std::vector<str> out;
  for (str const& word : words) {
    str const value = word.word(0, '=');
    str const label = word.word(1, '=');
    str text;
    if (literal_labels && !label.empty()) {
      text = decode_query_lines(label);
    } else {
      text = admin_internal::translate_text(page, label.empty() ? value : label, language);
    }
    if (with_extra) {
      out.push_back(str_format("%s %s %s", str::arg_str(value), str::arg_str(text),
                               str::arg_str(word.word(2, '='))));
    } else {
      out.push_back(str_format("%s %s", str::arg_str(value), str::arg_str(text)));
    }
  }
  return out;
}

str button_row_fields(str const& fixed_keys, int key, str const& number, str const& type,
                      str const& parameter, str const& label, std::vector<str> const& options) {
  str choices;
  for (str const& entry : options) {
    str const value = entry.word(0, ' ');
    int const blank = entry.find(str(" "));
    str const text = blank < 0 ? str() : entry.midstr(blank + 1);
    choices += str_format(
        "<option value=\"%s\"%S>%s</option>\r\n", str::arg_str(html_attr_escape(value)),
        str::arg_cstr(value == type ? " selected" : ""), str::arg_str(html_escape(text)));
  }
  str const number_value = html_attr_escape(number);
  str const parameter_value = html_attr_escape(parameter);
  return str_format(
      "<td style=\"%S\"><input type=\"text\" name=\"a%d\" value=\"%s\" class=\"cButtonName100\" "
      "onblur=\"validate_name(this)\"></td>  "
      "<td id=\"x%d\"><select name=\"b%d\" id=\"b%d\" class=\"cCombo\" "
      "onchange=\"Combo1Change(this.value, this.id)\">\r\n%s</select></td>  "
      "<td id=\"y%d\"><input type=\"text\" name=\"c%d\" id=\"c%d\" value=\"%s\" "
      "class=\"cText150\"></td>  "
      "<td><input type=\"text\" name=\"l%d\" value=\"%s\" class=\"cText150\"></td>  "
      "<td style=\"display:none;\"><input type=\"text\" name=\"d%d\" id=\"d%d\" value=\"%s\" "
      "class=\"cText150\"></td>",
      str::arg_cstr(fixed_keys == "true" ? "display:none;" : ""), str::arg_int(key),
      str::arg_str(number_value), str::arg_int(key), str::arg_int(key), str::arg_int(key),
      str::arg_str(choices), str::arg_int(key), str::arg_int(key), str::arg_int(key),
      str::arg_str(parameter_value), str::arg_int(key), str::arg_str(html_attr_escape(label)),
      str::arg_int(key), str::arg_int(key), str::arg_str(parameter_value));
}

str button_table_rows(str const& profile, std::vector<str> const& options) {
  table const& lists = tables::button_lists;
  table& keys = tables::buttons;
  int const id = profile.to_int();
  int const domain = lists.get(id, "domain").to_int();
  str const fixed = is_builtin_key_profile(lists.get(id, "name")) ? str("true") : str();
  std::map<str, str> rows;
  if (domain != 0) {
    str const owner = lists.get(id, "user");
    int position = 0;
    for (int key : keys.search("profile", profile, table_max_row_id, 0, false)) {
      position++;
      str const number = keys.get(key, "number");
      str const type = keys.get(key, "type");
      str const parameter = keys.get(key, "parameter");
      keys.set(key, "user", linked_account(type, parameter, domain, owner));
      keys.set(key, "line", parameter, true);
      str first("<td></td>");
      if (is_decimal(number)) {
        first = str_format("<td class=\"normalText\" align=\"center\" style=\"%S\">P%s</td>",
                           str::arg_cstr(number_cell_style), str::arg_str(html_escape(number)));
      }
      rows[key_sort_key(number)] =
          first +
          button_row_fields(fixed, key, number, type, parameter, keys.get(key, "label"), options) +
          str_format("<td style=\"display:none;\" id=\"e%d\">%d</td>", str::arg_int(position),
                     str::arg_int(key));
    }
  }
  if (fixed != "true") {
    rows[str()] =
        str("<td></td>") + button_row_fields(fixed, 0, str(), str(), str(), str(), options);
  }
  str out;
  for (auto const& [sort_key, text] : rows) out += str("<tr>") + text + "</tr>\r\n";
  int const count = static_cast<int>(rows.size());
  out += str_format(
      "<tr style=\"display:none;\"><td id=\"linecount\" value=\"%d\">%d</td></tr>\r\n"
      "<tr style=\"display:none;\"><td id=\"hidenumber\" value=\"%s\">%s</td></tr>\r\n",
      str::arg_int(count), str::arg_int(count), str::arg_str(fixed), str::arg_str(fixed));
  return out;
}

str button_show_rows(session const& s, str const& profile, str const& page,
                     std::vector<str> const& words, bool literal_labels) {
  std::vector<str> const options =
      button_option_list(words, page, session_language(s), literal_labels, true);
  return button_table_rows(may_see_profile(s, profile) ? profile : str("0"), options);
}

str button_user_rows(session const& s, str const& page, std::vector<str> const& words,
                     bool literal_labels) {
  int const profile = find_button_profile(session_variable(s, "id").to_int(), str());
  return button_table_rows(decimal(profile), button_option_list(words, page, session_language(s),
                                                                literal_labels, false));
}

str button_profile_rows(std::map<str, str> const& variables, str const& link_page) {
  auto const domain = variables.find("domain");
  auto const filename = variables.find("filename");
  if (domain == variables.end() || filename == variables.end()) {
    log_line(log_webserver, 5, str("Missing session variables"));
    return str();
  }
  table const& lists = tables::button_lists;
  str const edit_page = html_attr_escape(page_before_query(link_page));
  str const own_page = html_attr_escape(page_before_query(filename->second).trim_left('/'));
  std::map<str, str> rows;
  for (int id :
       lists.search2("domain", domain->second, "user", str(), table_max_row_id, 0, false)) {
    str const name = lists.get(id, "name");
    if (name.empty()) continue;
    rows[name] = str_format(
        "<td>%s</td><td><a href=\"%s?button=%d\"><img src=\"img/edit.gif\"></a> "
        "<a href=\"%s?bc=%d\" onclick=\"return confirm_copy();\"><img src=\"img/copy.gif\"></a> "
        "<a href=\"%s?bd=%d\" onclick=\"return confirm_delete();\"><img "
        "src=\"img/delete.gif\"></a></td>",
        str::arg_str(html_escape(name)), str::arg_str(edit_page), str::arg_int(id),
        str::arg_str(own_page), str::arg_int(id), str::arg_str(own_page), str::arg_int(id));
  }
  return map_to_html_rows(rows, true, true, false);
}

str button_profile_options(str const& domain, str const& selected, str const& name,
                           str const& empty_label, str const& unnamed_label) {
  str const id_name = html_attr_escape(name);
  str out = str_format("<select id=\"%s\" name=\"%s\" class=\"cCombo\">\r\n", str::arg_str(id_name),
                       str::arg_str(id_name));
  if (!empty_label.empty()) {
    out += str_format("<option value=\"\">%s</option>\r\n", str::arg_str(html_escape(empty_label)));
  }
  int const chosen = is_decimal(selected) ? selected.to_int() : 0;
  out += str_format("<option value=\"0\" %S>%s</option>\r\n",
                    str::arg_cstr(chosen == 0 ? "selected" : ""),
                    str::arg_str(html_escape(str("Automatic"))));
  table const& lists = tables::button_lists;
  if (is_decimal(domain) && domain.to_int() != 0) {
    for (int id : lists.search("domain", domain, table_max_row_id, 0, false)) {
      bool const is_selected = chosen != 0 && id == chosen;
      str const profile_name = lists.get(id, "name");
      if (profile_name.empty() && !is_selected) continue;
      out += str_format(
          "<option value=\"%d\"%S>%s</option>\r\n", str::arg_int(id),
          str::arg_cstr(is_selected ? " selected" : ""),
          str::arg_str(html_escape(profile_name.empty() ? unnamed_label : profile_name)));
    }
  }
  out += "</select>";
  return out;
}

str button_profile_csv(str const& profile) {
  if (tables::button_lists.get(profile.to_int(), "domain").to_int() == 0) return str();
  table const& keys = tables::buttons;
  struct line {
    str value;  // the number's digits without leading zeros; "" for 0 and non-numbers
    str text;
  };
  std::vector<line> lines;
  for (int key : keys.search("profile", profile, table_max_row_id, 0, false)) {
    str const number = keys.get(key, "number");
    lines.push_back({is_decimal(number) ? number.trim_left('0') : str(),
                     str_format("%s;%s;%s;%s\n", str::arg_str(number),
                                str::arg_str(csv_quote(keys.get(key, "type"), ';')),
                                str::arg_str(csv_quote(keys.get(key, "parameter"), ';')),
                                str::arg_str(csv_quote(keys.get(key, "label"), ';')))});
  }
  // Numeric order without a bound on the digits: the shorter number first.
  std::stable_sort(lines.begin(), lines.end(), [](line const& a, line const& b) {
    if (a.value.length() != b.value.length()) return a.value.length() < b.value.length();
    return (a.value < b.value) != 0;
  });
  str out;
  for (line const& l : lines) out += l.text;
  return js_string_escape(out);
}

str button_profile_text(session const& s, str const& profile) {
  if (session_variable(s, "domain").to_int() == 0 || !may_see_profile(s, profile)) return str();
  return button_profile_csv(profile);
}

}  // namespace vantrel
