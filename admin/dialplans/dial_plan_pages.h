#pragma once
// What the dial-plan pages show: the plan list, link rows from a template,
// the editor's rows of one plan, and one plan as text for a script string;
// with the small HTML writers they use. Every stored value reaches the page
// through the escape of its place (cell text html_escape, attribute values
// html_attr_escape). Caller holds ctrl_run_mutex.

#include <map>

#include "foundation/str.h"

namespace vantrel {

// The template with "$1" replaced by `one`, "$2" by `two` and "$$" by "$";
// a "$" before any other character goes with that character, and a "$" at
// the end is dropped. The values are put in as given.
str expand_link_template(str const& link_template, str const& one, str const& two);

// <option value="..." [selected]>label</option> and CR LF; selected when
// the value equals `current` byte for byte. Value and label escaped.
str html_option(str const& value, str const& label, str const& current);
// <input name="..." value="..."> with style="width:Npx" when width >= 1.
str html_input(str const& name, str const& value, int width);
// For the inside of a single-quoted script string: LF as "\n", "'" and "\"
// behind a backslash, CR dropped, and "<" as "\x3c" so that no text can end
// the script element.
str js_string_escape(str const& text);

// Rows of the domain's plans (domain id as text), by name: a checkbox
// "dialplan_<id>" and a link to `target_page`?dialplan=<id> showing the name.
str dial_plan_rows(str const& domain, str const& target_page);
// One row per plan of the domain: the decoded template with "$1" the plan
// id and "$2" its escaped name.
str dial_plan_link_rows(str const& domain, str const& link_template);

// The editor's choice lists and labels (labels 1 to 4: the markers "-",
// "+", the extra choice of an unknown value, "*"; already translated).
struct dial_plan_choices {
  // Trunk id -> name: the trunks the domain may use, but no inbound-only.
  std::map<int, str> trunks;
  // Service-flag account -> display; 0 -> label 3.
  std::map<int, str> flags;
  str labels[4];
  // The texts of the state select ("disabled", "enabled").
  str disabled_text;
  str enabled_text;
};
struct dial_plan_entry_values {
  str id;
  str preference;
  str trunk;
  str pattern;
  str replacement;
  str cmc;
  str sf;
  str dis;
};
// The cells of one editor row (row number `number` names its fields); with
// a `page`, a last cell with the delete link, else an empty cell.
str dial_plan_entry_row(int number, dial_plan_entry_values const& entry,
                        dial_plan_choices const& choices, str const& page);
// The editor rows of the plan: its entries by preference (equal ones in
// entry order; row numbers follow the entry order) and the row for a new
// entry (preference 100) among those filed under 0. Each row "<tr>...</tr>"
// and CR LF.
str dial_plan_editor_rows(int domain, str const& plan, str const (&labels)[4], str const& page);
// The plan as lines "preference;trunk;cmc;pattern;replacement;sf;dis" (LF
// ended, fields but the first CSV-quoted for ";", the trunk by its name),
// by preference then entry id, through js_string_escape. Empty for domain 0.
str dial_plan_text(int domain, str const& plan);

}  // namespace vantrel
