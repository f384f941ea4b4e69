// The frame of the command resolver: conditionals first, then the rules
// before any other command, then the index.
#include "web/templates/commands.h"

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

void ssi_call::append(str const& text) const {
  if (!text.empty()) request.body_parts.push_back(text);
}

str ssi_call::variable(str const& name) const {
  auto const it = s.variables.find(name);
  return it == s.variables.end() ? str() : it->second;
}

str ssi_call::variable(char const* name) const { return variable(str(name)); }

ssi_lookup make_ssi_lookup(std::span<ssi_entry const> index) {
  ssi_lookup lookup;
  lookup.reserve(index.size());
  for (size_t i = 0; i < index.size(); i++) lookup.emplace(index[i].name, static_cast<int>(i));
  return lookup;  // emplace keeps the first place of a name listed twice
}

int find_ssi_command(str const& name) {
  static ssi_lookup const lookup = make_ssi_lookup(ssi_index());
  auto const it = lookup.find(name.view());
  return it == lookup.end() ? -1 : it->second;
}

int handle_ssi(http_request& request, str const& command, str const& file) {
  str const name = command.word(0, ' ');
  int const position = find_ssi_command(name);
  ssi_entry const* entry = position < 0 ? nullptr : &ssi_index()[static_cast<size_t>(position)];
  bool const has_session = session_exists(request.session_id) != 0;
  ssi_call call{request, get_session(request), command, file};

  if (entry && (entry->kind == ssi_kind::page_conditional ||
                (entry->kind == ssi_kind::variable_conditional && has_session))) {
    entry->run(call);
    return 0;
  }
  if (request.skip_level != 0) return 0;
  if (!has_session) {
    log_line_domain(log_webserver, 0, request.domain, str("Need a session"));
    return 0;
  }
  ssi_result const result = entry ? entry->run(call) : ssi_result::not_taken;
  if (result == ssi_result::not_taken) {
    log_line_domain(log_webserver, 1, request.domain,
                    str_format("Unknown SSI command %s", str::arg_str(name)));
    return 0;
  }
  return result == ssi_result::drop_attribute ? 1 : 0;
}

}  // namespace vantrel
