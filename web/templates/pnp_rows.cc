// The plug-and-play parameter rows: one text input per active parameter,
// grouped under a heading per vendor (vendors in byte order, rows by id).
// Labels, names and values are escaped: administrators and provisioning
// both write them.
#include <map>
#include <string>

#include "config/pnp_models.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "web/templates/internal/command_handlers.h"

namespace vantrel {

namespace {

enum class pnp_row_form { shown_spaced, shown, hidden };

str pnp_input_row(pnp_row_form form, str const& row_class, int row) {
  table const& parms = tables::pnp_parms;
  str const display = html_escape(parms.get(row, str("display")));
  str const name = html_attr_escape(parms.get(row, str("name")));
  str const value = html_attr_escape(parms.get(row, str("value")));
  char const* const format =
      form == pnp_row_form::shown_spaced
          ? "<tr><td class=\"%s\">%s:</td><td><input name=\"%s\" id=\"%s\" type=\"text\" value=\"%s\" class=\"cText500\" /></td></tr>\r\n"
      : form == pnp_row_form::shown
          ? "<tr><td class=\"%s\">%s:</td><td><input name=\"%s\" id=\"%s\" type=\"text\" value=\"%s\" class=\"cText500\"/></td></tr>\r\n"
          : "<tr style=\"display: none;\"><td class=\"%s\">%s:</td><td><input name=\"%s\" id=\"%s\" type=\"text\" value=\"%s\" class=\"cText500\"/></td></tr>\r\n";
  return str_format(format, str::arg_str(row_class), str::arg_str(display), str::arg_str(name),
                    str::arg_str(name), str::arg_str(value));
}

str model_of(str const& name) { return name.leftstr(pnp_model_prefix_length); }

bool has_model_prefix(str const& name) {
  str const model = model_of(name);
  for (char const* prefix : pnp_model_prefixes)
    if (model == prefix) return true;
  return false;
}

// Which rows the mode takes (see pnp_parms2).
bool pnp_row_taken(str const& mode, str const& vendor, str const& model, int row) {
  table const& parms = tables::pnp_parms;
  str const name = parms.get(row, str("name"));
  str const row_vendor = parms.get(row, str("vendor"));
  if (mode == "hidden") return model_of(name) == model;
  if (mode == "pick") {
    if (row_vendor != vendor) return false;
    return model.empty() ? !has_model_prefix(name) : model_of(name) == model;
  }
  if (mode == "skip") return row_vendor != vendor;
  return false;
}

void append_groups(ssi_call& call, std::map<std::string, str> const& groups, str const& head_class,
                   bool hidden) {
  char const* const head = hidden ? "<tr style=\"display: none;\"><td class=\"%s\">%s</td></tr>\r\n"
                                  : "<tr><td class=\"%s\">%s</td></tr>\r\n";
  for (auto const& [vendor, rows] : groups) {
    str const vendor_text(vendor.c_str());
    call.append(str_format(head, str::arg_str(head_class), str::arg_str(html_escape(vendor_text))));
    call.append(rows);
  }
}

}  // namespace

ssi_result ssi_pnp_parms(ssi_call& call) {
  table const& parms = tables::pnp_parms;
  std::map<std::string, str> groups;
  for (int row = parms.first_id(); row != 0; row = parms.next_id(row)) {
    if (parms.get(row, str("active")) == "false") continue;
    groups[std::string(parms.get(row, str("vendor")).view())] +=
        pnp_input_row(pnp_row_form::shown_spaced, call.arg(1), row);
  }
  append_groups(call, groups, call.arg(2), false);
  return ssi_result::done;
}

ssi_result ssi_pnp_parms2(ssi_call& call) {
  table const& parms = tables::pnp_parms;
  str const mode = call.arg(3), vendor = call.arg(4), model = call.arg(5);
  bool const hidden = mode == "hidden";
  std::map<std::string, str> groups;
  for (int row = parms.first_id(); row != 0; row = parms.next_id(row)) {
    if (parms.get(row, str("active")) == "false") continue;
    if (!pnp_row_taken(mode, vendor, model, row)) continue;
    groups[std::string(parms.get(row, str("vendor")).view())] +=
        pnp_input_row(hidden ? pnp_row_form::hidden : pnp_row_form::shown, call.arg(1), row);
  }
  append_groups(call, groups, call.arg(2), hidden);
  return ssi_result::done;
}

}  // namespace vantrel
