#include "apps/voicemail/event_notices.h"

#include <array>
#include <cstdint>
#include <vector>

#include "apps/voicemail/email_list.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/encoding.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/trunk_headers.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The cost of a UTF-16 unit in the GSM 7-bit alphabet (GSM 03.38): 1 for
// the default alphabet, 2 for the extension table, 0 for none. The
// quotation mark, the sharp s and the inverted question mark are left out
// on purpose: gateways that see them switch the message to UCS-2. Every
// character of both tables but the euro sign lies below U+0400.
int gsm_cost(unsigned unit) {
  static std::array<uint8_t, 0x400> const costs = [] {
    std::array<uint8_t, 0x400> t{};
    static char16_t const basic[] = {
        u'@', 0x00A3, u'$', 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, 0x00F2, 0x00C7, u'\n',
        0x00D8, 0x00F8, u'\r', 0x00C5, 0x00E5, 0x0394, u'_', 0x03A6, 0x0393, 0x039B, 0x03A9,
        0x03A0, 0x03A8, 0x03A3, 0x0398, 0x039E, 0x00C6, 0x00E6, 0x00C9, u' ', u'!', u'#',
        0x00A4, u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/', u':', u';',
        u'<', u'=', u'>', u'?', 0x00A1, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, 0x00E4, 0x00F6,
        0x00F1, 0x00FC, 0x00E0};
    for (char16_t c : basic) t[c] = 1;
    for (unsigned c = '0'; c <= '9'; c++) t[c] = 1;
    for (unsigned c = 'A'; c <= 'Z'; c++) t[c] = 1;
    for (unsigned c = 'a'; c <= 'z'; c++) t[c] = 1;
    for (char16_t c : {u'\f', u'^', u'{', u'}', u'\\', u'[', u'~', u']', u'|'}) t[c] = 2;
    return t;
  }();
  if (unit < costs.size()) return costs[unit];
  return unit == 0x20AC ? 2 : 0;
}

std::vector<unsigned> units_of(str const& utf16) {
  std::vector<unsigned> units;
  for (int i = 0; i + 1 < utf16.length(); i += 2) {
    units.push_back(static_cast<unsigned>(utf16[i]) | (static_cast<unsigned>(utf16[i + 1]) << 8));
  }
  return units;
}

void ignore_http_reply(str const&, int, str const&) {}

// One expanded template, one GET.
void send_one(int domain, str const& gateway, str const& number, sms_variables& variables) {
  sms_number_variables(domain, number, variables);
  str const url = expand_header_conditionals(variables, gateway, 1);
  call_hook(clients_hook, &clients_hooks::http_client_get_url, domain, str(), url,
            &ignore_http_reply);
}

bool admin_wanted(str const& row_domain, int domain) {
  if (row_domain.empty() || domain == -1) return true;
  return domain > 0 && row_domain.to_int() == domain;
}

}  // namespace

str sms_gsm_text(str const& text) {
  str const utf16 = utf8_to_utf16(text);
  std::vector<unsigned> const units = units_of(utf16);
  int sum = 0;
  for (size_t i = 0; i < units.size(); i++) {
    int const cost = gsm_cost(units[i]);
    if (cost == 0) return utf16_to_utf8(utf16.leftstr(140));
    if (sum + cost > 140) return utf16_to_utf8(utf16.leftstr(static_cast<int>(i) * 2));
    sum += cost;
  }
  // Converted back rather than the text itself, so that characters the
  // conversion drops are missing here as in the other two forms.
  return utf16_to_utf8(utf16);
}

str latin1_text(str const& text) {
  str out;
  for (unsigned unit : units_of(utf8_to_utf16(text))) {
    bool const printable = (unit >= 32 && unit <= 126) || (unit >= 160 && unit <= 255);
    out += printable ? static_cast<char>(unit) : '?';
  }
  return out;
}

void sms_text_variables(sms_variables& variables, str const& text) {
  variables["text"] = url_encode(sms_gsm_text(text));
  variables["text-iso"] = url_encode(latin1_text(text).leftstr(140));
  variables["text-utf"] = bytes_to_hex(utf8_to_utf16(text).leftstr(140), 0);
}

void sms_number_variables(int domain, str const& number, sms_variables& variables) {
  str global = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain,
                         number);
  if (global[0] == '+') global = global.midstr(1);
  variables["to"] = url_encode(number);
  variables["to-local"] = url_encode(
      call_hook(provisioning_hook, &provisioning_hooks::global_to_dialable, domain, number));
  variables["to-e164"] = url_encode(global);
}

str sms_gateway_url(int domain) {
  if (tables::domains.has_row(domain)) {
    str const own = tables::domains.get(domain, "sms_adr");
    if (!own.empty()) return own;
  }
  return ctrl_read_registry(setting::sms_adr);
}

void send_sms(int domain, str const& numbers, str const& text) {
  str const gateway = sms_gateway_url(domain);
  if (gateway.empty()) return;
  sms_variables variables;
  bool texted = false;
  for (str const& number : split_list(numbers, ' ')) {
    if (number.empty()) continue;
    if (!texted) sms_text_variables(variables, text);
    texted = true;
    send_one(domain, gateway, number, variables);
  }
}

void send_sms_to_cell_phones(int account, email_headers& headers) {
  int const domain = get_user_domain(account);
  str const gateway = sms_gateway_url(domain);
  if (gateway.empty()) return;
  str const user = decimal_text(account);
  for (size_t i = 0; i < headers.size();) {
    if (!(headers[i].name == "sms") || headers[i].value.empty()) {
      i++;
      continue;
    }
    sms_variables variables;
    sms_text_variables(variables, headers[i].value);
    table& cells = tables::cells;
    for (int row = cells.find_first("user", user); row != 0; row = cells.next_same(row, "user")) {
      send_one(domain, gateway, cells.get(row, "number"), variables);
    }
    headers.erase(headers.begin() + static_cast<long>(i));
  }
}

void send_event_notification(int domain, int event, str const& subject, str const& body,
                             str const& attachment) {
  str const choice = ctrl_read_registry(event);
  if (choice == "false") return;
  bool const mail = !(choice == "sms");
  bool const sms = !(choice == "email");
  if (mail) {
    send_text_email(ctrl_read_registry(setting::email_list_performance), subject, body,
                    attachment);
  }
  if (sms) {
    str const system = ctrl_read_registry(setting::sys_name);
    send_sms(0, ctrl_read_registry(setting::sms_admin),
             system.empty() ? body : system + ": " + body);
  }
  table& admins = tables::admins;
  for (int row = admins.first_id(); row != 0; row = admins.next_id(row)) {
    str const row_domain = admins.get(row, "domain");
    if (!admin_wanted(row_domain, domain)) continue;
    if (mail) {
      str const addresses = admins.get(row, "email");
      if (addresses.empty()) continue;
      send_text_email(addresses, subject, body, attachment);
    }
    if (sms) {
      int const own = row_domain.to_int();
      str const display = tables::domains.has_row(own) ? tables::domains.get(own, "display") : str();
      send_sms(own, admins.get(row, "phone"), display.empty() ? body : display + ": " + body);
    }
  }
}

void notify_pbx_stop() {
  send_event_notification(-1, setting::email_restart_system, "PBX Stop", "PBX service is stopped",
                          str());
}

}  // namespace vantrel
