// The dial-plan pages' data.
#include "admin/dialplans/dial_plan_pages.h"

#include <set>
#include <utility>
#include <vector>

#include "admin/directory/account_directory.h"
#include "admin/internal/rows.h"
#include "admin/internal/web_texts.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"

namespace vantrel {

using admin_internal::decimal;

namespace {

std::set<int> plans_of(str const& domain) {
  return tables::dial_plan.search("domain", domain, table_max_row_id, 0, false);
}

std::set<int> entries_of(str const& plan) {
  return tables::dial_plan_entry.search("id", plan, table_max_row_id, 0, false);
}

dial_plan_entry_values entry_values(int entry) {
  table const& t = tables::dial_plan_entry;
  dial_plan_entry_values v;
  v.id = decimal(entry);
  v.preference = t.get(entry, "preference");
  v.trunk = t.get(entry, "trunk");
  v.pattern = t.get(entry, "pattern");
  v.replacement = t.get(entry, "replacement");
  v.cmc = t.get(entry, "cmc");
  v.sf = t.get(entry, "sf");
  v.dis = t.get(entry, "dis");
  return v;
}

// An option without a line end (the service-flag and state selects).
str bare_option(str const& value, str const& label, bool selected) {
  return str_format("<option value=\"%s\"%S>%s</option>", str::arg_str(html_attr_escape(value)),
                    str::arg_cstr(selected ? " selected" : ""), str::arg_str(html_escape(label)));
}

str checkbox_cell(char const* field, int number, char const* script, bool checked) {
  return str_format("<td><input type=\"checkbox\" name=\"%S%d\" id=\"%S%d\" onclick=\"%S(%d)\"%S></td>",
                    str::arg_cstr(field), str::arg_int(number), str::arg_cstr(field),
                    str::arg_int(number), str::arg_cstr(script), str::arg_int(number),
                    str::arg_cstr(checked ? " checked" : ""));
}

str field_name(char const* field, int number) {
  return str_format("%S%d", str::arg_cstr(field), str::arg_int(number));
}

}  // namespace

str expand_link_template(str const& link_template, str const& one, str const& two) {
  str out;
  int const n = link_template.length();
  int from = 0;
  for (int i = 0; i < n; i++) {
    if (link_template[i] != '$') continue;
    out += link_template.midstr(from, i - from);
    if (i + 1 < n) {
      int const c = link_template[i + 1];
      if (c == '1') out += one;
      else if (c == '2') out += two;
      else if (c == '$') out += '$';
      i++;
    }
    from = i + 1;
  }
  if (from < n) out += link_template.midstr(from);
  return out;
}

str html_option(str const& value, str const& label, str const& current) {
  return bare_option(value, label, value == current) + "\r\n";
}

str html_input(str const& name, str const& value, int width) {
  str const style = width >= 1 ? str_format(" style=\"width:%dpx\"", str::arg_int(width)) : str();
  return str_format("<input name=\"%s\" value=\"%s\"%s>", str::arg_str(html_attr_escape(name)),
                    str::arg_str(html_attr_escape(value)), str::arg_str(style));
}

str js_string_escape(str const& text) {
  str out;
  for (int i = 0; i < text.length(); i++) {
    int const c = text[i];
    if (c == '\r') continue;
    if (c == '\n') out += "\\n";
    else if (c == '\'') out += "\\'";
    else if (c == '\\') out += "\\\\";
    else if (c == '<') out += "\\x3c";
    else out += static_cast<char>(c);
  }
  return out;
}

str dial_plan_rows(str const& domain, str const& target_page) {
  std::map<str, str> rows;
  for (int plan : plans_of(domain)) {
    str const id = decimal(plan);
    rows[tables::dial_plan.get(plan, "name")] = str_format(
        "<td><input type=\"checkbox\" name=\"dialplan_%s\"></td>"
        "<td><a href=\"%s?dialplan=%s\">%s</a></td>",
        str::arg_str(id), str::arg_str(html_attr_escape(target_page)), str::arg_str(id),
        str::arg_str(html_escape(tables::dial_plan.get(plan, "name"))));
  }
  return map_to_html_rows(rows, true, true, false);
}

str dial_plan_link_rows(str const& domain, str const& link_template) {
  std::map<str, str> rows;
  for (int plan : plans_of(domain)) {
    str const name = tables::dial_plan.get(plan, "name");
    rows[name] = expand_link_template(link_template, decimal(plan), html_escape(name));
  }
  return map_to_html_rows(rows, true, true, false);
}

str dial_plan_entry_row(int number, dial_plan_entry_values const& entry,
                        dial_plan_choices const& choices, str const& page) {
  str out = str_format("<td><input type=\"hidden\" name=%s value=%s>%s</td>",
                       str::arg_str(field_name("dpz", number)),
                       str::arg_str(html_attr_escape(entry.id)),
                       str::arg_str(html_input(field_name("dpa", number), entry.preference, 50)));

  // The trunk select: the domain's trunks, the markers, and the stored value
  // when it is none of them.
  out += str_format("<td><select name=\"%s\" class=\"cCombo\">", str::arg_str(field_name("dpb", number)));
  bool known = false;
  for (auto const& [id, name] : choices.trunks) {
    str const value = decimal(id);
    known = known || value == entry.trunk;
    out += html_option(value, name, entry.trunk);
  }
  std::pair<char const*, str const*> const markers[] = {
      {"-", &choices.labels[0]}, {"+", &choices.labels[1]}, {"*", &choices.labels[3]}};
  for (auto const& [value, label] : markers) {
    known = known || entry.trunk == value;
    out += html_option(value, *label, entry.trunk);
  }
  if (!known) out += html_option(entry.trunk, choices.labels[2], entry.trunk);
  out += "</select></td>";

  out += checkbox_cell("dpe", number, "click_cmc", entry.cmc == "c");
  out += checkbox_cell("dpf", number, "click_pin", entry.cmc == "p");
  out += str_format("<td>%s</td>", str::arg_str(html_input(field_name("dpc", number), entry.pattern, 0)));
  out += str_format("<td>%s</td>",
                    str::arg_str(html_input(field_name("dpd", number), entry.replacement, 0)));

  out += str_format("<td><select name=\"%s\" class=\"cCombo\">", str::arg_str(field_name("dpg", number)));
  for (auto const& [account, label] : choices.flags) {
    str const value = decimal(account);
    out += bare_option(value, label, value == entry.sf);
  }
  out += "</select></td>";

  out += str_format("<td><select name=\"%s\" class=\"cCombo\">", str::arg_str(field_name("dph", number)));
  if (entry.dis == "true") {
    out += bare_option("true", choices.disabled_text, true);
    out += bare_option("false", choices.enabled_text, false);
  } else {
    out += bare_option("false", choices.enabled_text, true);
    out += bare_option("true", choices.disabled_text, false);
  }
  out += "</select></td>";

  if (page.empty()) return out + "<td></td>";
  out += str_format(
      "<td align=\"center\"><a href=\"%s?dialentrydel=%s\" onclick=\"return confirm_delete();\">"
      "<img src=\"img/delete.gif\"></a></td>",
      str::arg_str(html_attr_escape(page)), str::arg_str(html_attr_escape(entry.id)));
  return out;
}

str dial_plan_editor_rows(int domain, str const& plan, str const (&labels)[4], str const& page) {
  dial_plan_choices choices;
  std::set<int> trunks;
  domain_trunks(domain, trunks);
  for (int trunk : trunks) {
    if (tables::trunks.get(trunk, "dir") != "i") choices.trunks[trunk] = tables::trunks.get(trunk, "name");
  }
  choices.flags[0] = labels[2];
  for (int account : domain_accounts_of_type("domain", decimal(domain), "type", "srvflags")) {
    str const display =
        tables::srvflags.get(tables::users.get(account, "id").to_int(), "display");
    if (!display.empty()) choices.flags[account] = display;
  }
  for (int i = 0; i < 4; i++) choices.labels[i] = labels[i];
  str const language = admin_internal::domain_language(domain);
  choices.disabled_text = admin_internal::translate_text(str(), "disabled", language);
  choices.enabled_text = admin_internal::translate_text(str(), "enabled", language);

  // Rows filed by preference; equal keys keep the order of filing.
  std::multimap<int, str> rows;
  int number = 0;
  for (int entry : entries_of(plan)) {
    dial_plan_entry_values const values = entry_values(entry);
    rows.emplace(values.preference.to_int(), dial_plan_entry_row(++number, values, choices, page));
  }
  dial_plan_entry_values fresh;
  fresh.id = "0";
  fresh.preference = "100";
  fresh.dis = "false";
  rows.emplace(0, dial_plan_entry_row(0, fresh, choices, str()));
  str out;
  for (auto const& [preference, cells] : rows) out += str("<tr>") + cells + "</tr>\r\n";
  return out;
}

str dial_plan_text(int domain, str const& plan) {
  if (domain == 0) return str();
  table const& t = tables::dial_plan_entry;
  // By preference, then entry id (the walk is in id order).
  std::multimap<int, str> lines;
  for (int entry : entries_of(plan)) {
    str trunk = t.get(entry, "trunk");
    if (trunk.is_number()) trunk = tables::trunks.get(trunk.to_int(), "name");
    str const preference = t.get(entry, "preference");
    str line = preference;
    for (str const& field : {trunk, t.get(entry, "cmc"), t.get(entry, "pattern"),
                             t.get(entry, "replacement"), t.get(entry, "sf"), t.get(entry, "dis")})
      line += str(";") + csv_quote(field, ';');
    lines.emplace(preference.to_int(), line + "\n");
  }
  str out;
  for (auto const& [preference, line] : lines) out += line;
  return js_string_escape(out);
}

}  // namespace vantrel
