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

namespace {

ssi_lookup const& ssi_lookup_table() {
  static ssi_lookup const lookup = make_ssi_lookup(ssi_index());
  return lookup;
}

}  // namespace

int find_ssi_command(str const& name) {
  auto const it = ssi_lookup_table().find(name.view());
  return it == ssi_lookup_table().end() ? -1 : it->second;
}

int handle_ssi(http_request& request, str const& command, str const& file) {
  // The command text is trimmed: its name runs to the first blank.
  std::string_view const text = command.view();
  std::string_view const name = text.substr(0, text.find(' '));
  auto const found = ssi_lookup_table().find(name);
  ssi_entry const* entry = found == ssi_lookup_table().end()
                               ? nullptr
                               : &ssi_index()[static_cast<size_t>(found->second)];
  auto const stored = sessions.find(request.session_id);
  bool const has_session = stored != sessions.end();
  ssi_call call{request, has_session ? stored->second : get_session(request), command, file};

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
                    str_format("Unknown SSI command %s", str::arg_str(command.word(0, ' '))));
    return 0;
  }
  return result == ssi_result::drop_attribute ? 1 : 0;
}

}  // namespace vantrel
