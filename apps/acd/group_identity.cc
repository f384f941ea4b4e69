// The group caller identity.
#include "apps/acd/group_identity.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

namespace {

// The name-addr again with the new display name, always as a quoted string:
// group names hold blanks and parentheses, and a name may begin with a blank.
str with_display_name(from_to_spec from, str const& name) {
  from.set_display_name(str());
  str const rest = from.format();
  if (name.empty()) return rest;
  str out;
  out += '"';
  for (int i = 0; i < name.length(); i++) {
    int const c = name[i];
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\r' || c == '\n') continue;
    out += static_cast<char>(c);
  }
  out += "\" ";
  out += rest;
  return out;
}

str name_and_detail(str const& name, str const& detail) {
  return str_format("%s (%s)", str::arg_str(name), str::arg_str(detail));
}

}  // namespace

str expand_from_template(str const& text, std::map<char, str> const& values) {
  str out;
  int const n = text.length();
  int i = 0;
  while (i < n) {
    int const c = text[i];
    if (c != '$') {
      out += static_cast<char>(c);
      i++;
      continue;
    }
    if (i + 1 < n) {
      char const next = static_cast<char>(text[i + 1]);
      if (next == '$') {
        out += '$';
      } else {
        auto const found = values.find(next);
        if (found != values.end()) out += found->second;
      }
    }
    i += 2;
  }
  return out;
}

str group_call_from_header(int call, str const& display, str const& mode) {
  str const stored = tables::cobjs.get(call, "from");
  if (mode.empty() || mode == "id") return stored;
  from_to_spec const from(stored);
  if (mode == "display") {
    str const own = from.display_name();
    return with_display_name(from, own.empty() ? display : name_and_detail(display, own));
  }
  if (mode == "name") return with_display_name(from, display);
  if (mode == "number") {
    str const user = from.addr_spec().get_user();
    return with_display_name(from, user.empty() ? display : name_and_detail(display, user));
  }
  str const cmc = tables::cobjs.get(call, "cmc");
  if (mode == "cmc1") {
    if (cmc.empty()) return stored;
    return with_display_name(from, name_and_detail(from.display_name(), cmc));
  }
  from_to_spec const to(tables::cobjs.get(call, "to"));
  std::map<char, str> const values = {{'f', from.addr_spec().get_user()},
                                      {'t', to.addr_spec().get_user()},
                                      {'g', display},
                                      {'c', cmc}};
  return with_display_name(from, expand_from_template(mode, values));
}

}  // namespace vantrel
