#include "routing/outbound/co_lines.h"

#include <vector>

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "foundation/wrap.h"
#include "routing/outbound/internal/log_line.h"
#include "routing/outbound/neighbours.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// Event number of the notice of a failed CO-line allocation (switched by the
// setting email_coline_allocation).
constexpr int coline_allocation_event = 39;

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

std::set<int> trunk_lines(int trunk) {
  return tables::colines.search("trunk", decimal(trunk), 2147483647, 0, false);
}

// The name part ("a" of "a:o") and the type part ("o") of a list entry.
str entry_name(str const& entry) {
  int const colon = entry.find(":");
  return colon < 0 ? entry : entry.leftstr(colon);
}
str entry_type(str const& entry) {
  int const colon = entry.find(":");
  return colon < 0 ? str() : entry.midstr(colon + 1);
}

// Whether the line's inbound selector matches the request URI or the To.
int selector_matches(int line, str const& request_uri, str const& to) {
  str const name = tables::colines.get(line, "in");
  sip_uri const uri =
      tables::colines.get(line, "ih") == "to" ? from_to_spec(to).addr_spec() : sip_uri(request_uri);
  return uri.has_parameter(name) && uri.get_parameter(name) == tables::colines.get(line, "iv");
}

}  // namespace

int co_line_account(int line) {
  if (line == 0) return 0;
  return tables::users.find2("type", "colines", "id", decimal(line));
}

void co_line_list(int trunk, str& list, str& permission) {
  list.clear();
  permission.clear();
  for (int line : trunk_lines(trunk)) {
    int const account = co_line_account(line);
    if (account == 0) continue;
    if (permission.empty()) permission = tables::users.get(account, "dialog_subscribe");
    if (!list.empty()) list += " ";
    list += get_user_name(account);
    str const type = tables::colines.get(line, "type");
    if (!type.empty()) list += str(":") + type;
  }
}

void manage_co_lines(int trunk, str const& list, str const& permission, void* web_session) {
  std::set<str> entries = split_set(list, ' ');
  int const domain = tables::trunks.get(trunk, "domain").to_int();
  auto log7 = [domain](str const& message) { outbound_log(log_trunk, 7, domain, message); };
  for (int line : trunk_lines(trunk)) {
    int const account = co_line_account(line);
    if (account == 0) continue;
    str const name =
        get_user_name(account);
    auto kept = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (entry_name(*it) == name) {
        kept = it;
        break;
      }
    }
    if (kept == entries.end()) {
      log7(str_format("Deleting coline %s (user = %d) from the system", str::arg_str(name),
                      str::arg_int(account)));
      call_hook(outbound_admin_hook, &outbound_admin_hooks::delete_account, account);
      continue;
    }
    tables::users.set(account, "dialog_subscribe", permission, true);
    tables::colines.set(line, "type", entry_type(*kept), true);
    log7(str_format("coline %s already existis", str::arg_str(name)));
    log7(str_format("Erasing coline %s from the list", str::arg_str(name)));
    entries.erase(kept);
  }
  for (str const& entry : entries) {
    str const name = entry_name(entry);
    if (name.empty()) continue;
    log7(str_format("coline %s is being created, size = %d", str::arg_str(name), str::arg_int(1)));
    int const account = call_hook(outbound_admin_hook, &outbound_admin_hooks::create_account,
                                  web_session, domain, std::vector<str>{name}, str("colines"));
    int const line = account != 0 ? tables::colines.create_row(false) : 0;
    if (line == 0) {
      outbound_log(log_trunk, 4, domain,
                   str_format("Could not create CO line %s", str::arg_str(name)));
      return;
    }
    tables::users.set(account, "id", decimal(line));
    tables::users.set(account, "dialog_subscribe", permission, true);
    tables::colines.set(line, "trunk", decimal(trunk));
    tables::colines.set(line, "type", entry_type(entry), true);
  }
}

int coline_expired(int line) {
  rtimestamp const now = rtimestamp::now();
  rtimestamp const seized = rtimestamp::from_hex(tables::colines.get(line, "ts"));
  int const limit = ctrl_read_registry(setting::seize_timeout).to_int();
  // The stamps are monotonic times kept on disk: after a restart of the host
  // the clock starts again and older stamps lie in the future. Such a
  // seizure cannot be recent, so it counts as expired.
  if (seized > now || rtimestamp_diff_s(now, seized) > limit) {
    call_hook(outbound_features_hook, &outbound_features_hooks::release_coline, line);
    return 1;
  }
  return 0;
}

void expire_co_lines() {
  for (int line : tables::colines.search_not_equal("user", str())) coline_expired(line);
}

int allocate_co_line(int trunk, str const& excluded_type, int account, str const& request_uri,
                     str const& to, int& line) {
  std::set<int> const lines = trunk_lines(trunk);
  if (lines.empty()) {
    line = 0;
    return 1;
  }
  if (account != 0) {
    int const own = tables::colines.find("user", decimal(account));
    if (own != 0 && !coline_expired(own)) {
      line = own;
      return 1;
    }
  }
  std::vector<int> candidates;
  for (int row : lines) {
    if (tables::colines.get(row, "leg").to_int() != 0) continue;
    if (!tables::colines.get(row, "user").empty() && !coline_expired(row)) continue;
    if (tables::colines.get(row, "type") == excluded_type) continue;
    candidates.push_back(row);
  }
  for (int row : candidates) {
    if (tables::colines.get(row, "in").empty()) continue;
    if (selector_matches(row, request_uri, to)) {
      line = row;
      return 1;
    }
  }
  if (!candidates.empty()) {
    line = candidates.front();
    return 1;
  }
  if (tables::trunks.get(trunk, "send_email") == "true") {
    str list, permission;
    co_line_list(trunk, list, permission);
    send_outbound_notice(
        tables::trunks.get(trunk, "domain").to_int(), coline_allocation_event,
        str_format("CO-line allocation failed on trunk %s",
                   str::arg_str(tables::trunks.get(trunk, "name"))),
        break_lines(str_format("All lines %s are busy. This is a notification email. Do not reply.",
                               str::arg_str(list)),
                    72));
  }
  return 0;
}

}  // namespace vantrel
