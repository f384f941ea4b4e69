// The plug-and-play catalogue: see pnp_catalogue.h.
#include "provisioning/pnp_catalogue.h"

#include <memory>
#include <utility>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/regex.h"
#include "foundation/text_helpers.h"
#include "foundation/xml.h"
#include "sip/transport/plug_and_play.h"
#include "web/server/dispatcher.h"

namespace vantrel {

namespace {

// Guarded by ctrl_run_mutex.
std::map<str, pnp_catalogue_entry>& entries() {
  static auto* map = new std::map<str, pnp_catalogue_entry>();
  return *map;
}

// What the engine reads; replaced whole under srv_run_mutex (and
// ctrl_run_mutex, held by every loader).
std::vector<pnp_entry>*& engine_view() {
  static std::vector<pnp_entry>* view = new std::vector<pnp_entry>();
  return view;
}

void publish_engine_view() {
  auto next = std::make_unique<std::vector<pnp_entry>>();
  for (auto const& [name, e] : entries()) {
    next->push_back(pnp_entry{.vendor = e.pnp_vendor,
                              .model = e.pnp_model,
                              .version = e.pnp_version,
                              .url = e.pnp_url,
                              .content_type = e.pnp_content_type});
  }
  mutex_guard guard(srv_run_mutex, "load_pnp_vendors", __LINE__);
  next.reset(std::exchange(engine_view(), next.release()));
}

bool is_true(str const& text) { return text.to_lower() == "true"; }

void deactivate_parameters() {
  for (int id = tables::pnp_parms.first_id(); id != 0; id = tables::pnp_parms.next_id(id)) {
    tables::pnp_parms.set(id, "active", "false", true);
  }
}

void read_parameter(xml_tree const& element, pnp_catalogue_entry const& entry) {
  str const name = element.get_attribute(str("name"));
  if (name.empty()) return;
  int row = tables::pnp_parms.find("name", name);
  if (row == 0) {
    str value, display;
    str rest = element.get_value();
    xml_tree child;
    while (xml_next_child(rest, child)) {
      str const kind = child.get_name().to_lower();
      if (kind == "value") {
        value = child.get_text();
      } else if (kind == "display") {
        display = child.get_text();
      }
    }
    if (display.empty()) return;
    if (entry.vendor.empty()) {
      log_line(log_general, 2,
               str_format("No vendor specified for parameter %s", str::arg_str(display)));
      return;
    }
    row = tables::pnp_parms.create_row(false);
    if (row == 0) return;
    tables::pnp_parms.set(row, "name", name);
    tables::pnp_parms.set(row, "value", value);
    tables::pnp_parms.set(row, "display", display);
    tables::pnp_parms.set(row, "vendor", entry.vendor);
  }
  tables::pnp_parms.set(row, "active", "true", true);
}

void read_protocols(str const& text, pnp_catalogue_entry& entry) {
  entry.tftp = entry.http = entry.https = 0;
  for (str const& word : split_set(text, ',')) {
    str const w = word.trim(str(" \t\r\n")).to_lower();
    if (w == "tftp") entry.tftp = 1;
    if (w == "http") entry.http = 1;
    if (w == "https") entry.https = 1;
  }
}

void read_file(xml_tree const& file) {
  pnp_catalogue_entry entry;
  entry.encoding = file.get_attribute(str("encoding"));
  bool prefix = false;
  str rest = file.get_value();
  xml_tree child;
  while (xml_next_child(rest, child)) {
    str const kind = child.get_name().to_lower();
    str const text = child.get_text();
    if (kind == "pattern") {
      entry.pattern = text;
    } else if (kind == "vendor") {
      entry.vendor = text;
    } else if (kind == "user-agent") {
      entry.user_agent = text;
    } else if (kind == "prefix") {
      prefix = is_true(text);
    } else if (kind == "macpos") {
      entry.macpos = text.to_int();
    } else if (kind == "log") {
      entry.log = is_true(text);
    } else if (kind == "anonymous") {
      entry.anonymous = is_true(text);
    } else if (kind == "protocol") {
      read_protocols(text, entry);
    } else if (kind == "pnp-vendor") {
      entry.pnp_vendor = text;
    } else if (kind == "pnp-model") {
      entry.pnp_model = text;
    } else if (kind == "pnp-version") {
      entry.pnp_version = text;
    } else if (kind == "pnp-url") {
      entry.pnp_url = text;
    } else if (kind == "pnp-content-type") {
      entry.pnp_content_type = text;
    } else if (kind == "parameter") {
      read_parameter(child, entry);
    }
  }
  if (prefix) provisioning_name_patterns.insert({entry.pattern.length(), entry.pattern});
  entries()[file.get_attribute(str("name"))] = std::move(entry);
}

}  // namespace

bool is_hex_digit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool pnp_name_match(str const& name, str const& pattern) {
  if (name.length() != pattern.length()) return false;
  for (int i = 0; i < name.length(); ++i) {
    int const p = pattern[i];
    if (p == '?') continue;
    if (p == '#') {
      if (!is_hex_digit(name[i])) return false;
      continue;
    }
    if (p != name[i]) return false;
  }
  return true;
}

void load_pnp_vendors(str const& text) {
  xml_tree const root(text, true);
  if (root.get_name() != "plug-and-play") return;
  provisioning_name_patterns.clear();
  tftp_user_agent_words.clear();
  deactivate_parameters();
  str rest = root.get_value();
  xml_tree child;
  while (xml_next_child(rest, child)) {
    str const kind = child.get_name().to_lower();
    if (kind == "file") {
      read_file(child);
    } else if (kind == "prefix-user-agent") {
      tftp_user_agent_words.insert(child.get_text());
    }
  }
  publish_engine_view();
}

str find_pnp_file(str const& name, str const& protocol, str const& user_agent,
                  int& needs_credentials, str& mac) {
  for (auto const& [file, e] : entries()) {
    if (e.pattern.empty() || !pnp_name_match(name, e.pattern)) continue;
    if (!e.user_agent.empty() && regex_match(user_agent, e.user_agent, 0).empty()) continue;
    needs_credentials = e.anonymous == 0;
    bool const allowed = (protocol == "tftp" && e.tftp) || (protocol == "http" && e.http) ||
                         (protocol == "https" && e.https);
    if (!allowed) return str();
    mac = e.macpos < 0 ? str() : name.midstr(e.macpos, 12).to_upper();
    return file;
  }
  return str();
}

std::map<str, pnp_catalogue_entry> const& pnp_entries() { return entries(); }

void pnp_catalogue(std::vector<pnp_entry>& out) { out = *engine_view(); }

void clear_pnp_catalogue() {
  entries().clear();
  provisioning_name_patterns.clear();
  tftp_user_agent_words.clear();
  publish_engine_view();
}

}  // namespace vantrel
