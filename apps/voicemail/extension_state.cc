// The extension-state document (XML and JSON).

#include "apps/voicemail/extension_state.h"

#include <charconv>

#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/mwi.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/json_escape.h"
#include "foundation/xml.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"
#include "sip/registrar/control/registration_requests.h"

namespace vantrel {

namespace {

// The integer part of a wall-clock text; false when it starts with no digit.
bool integer_part(str const& text, int64_t& value) {
  std::string_view const v = text.view();
  value = 0;
  auto const result = std::from_chars(v.data(), v.data() + v.size(), value);
  return result.ec == std::errc() && result.ptr != v.data();
}

str http_date_of(str const& text) {
  int64_t seconds = 0;
  integer_part(text, seconds);
  return format_http_date(seconds);
}

// "mm:ss", or "h:mm:ss" when there are hours; an empty text stays empty.
str duration_hms(str const& seconds_text) {
  if (seconds_text.empty()) return str();
  int64_t seconds = 0;
  integer_part(seconds_text, seconds);
  if (seconds < 0) seconds = 0;
  int const h = static_cast<int>(seconds / 3600);
  int const m = static_cast<int>(seconds / 60 % 60);
  int const sec = static_cast<int>(seconds % 60);
  if (h != 0) {
    return str_format("%d:%02d:%02d", str::arg_int(h), str::arg_int(m), str::arg_int(sec));
  }
  return str_format("%02d:%02d", str::arg_int(m), str::arg_int(sec));
}

// Writes named values as one JSON object or as the element lines of one
// XML item.
class item_writer {
 public:
  item_writer(bool json, str& out) : json_(json), out_(out) {}
  void value(char const* name, str const& v) {
    if (json_) {
      out_ += first_ ? "{" : ",";
      out_ += str_format("\"%s\":\"%s\"", str::arg_str(str(name)), str::arg_str(json_escape(v)));
    } else {
      out_ += str_format("   <%s>%s</%s>\r\n", str::arg_str(str(name)), str::arg_str(xml_escape(v)),
                         str::arg_str(str(name)));
    }
    first_ = false;
  }

 private:
  bool json_;
  str& out_;
  bool first_ = true;
};

void section_start(str& out, bool json, char const* name) {
  out += json ? str_format(",\r\n\"%s\": [", str::arg_str(str(name)))
              : str_format(" <%s>\r\n", str::arg_str(str(name)));
}

void section_end(str& out, bool json, char const* name) {
  out += json ? str("]") : str_format(" </%s>\r\n", str::arg_str(str(name)));
}

void item_separator(str& out, bool json, bool first) {
  if (json && !first) out += ",\r\n";
}

void write_messages(str& out, int account, int domain, str const& to, bool json) {
  section_start(out, json, "messages");
  str const readvm = tables::domains.get(domain, "code_readvm");
  bool first = true;
  for (int row : tables::messages.search(str("user"), str_format("%d", str::arg_int(account)),
                                         table_max_row_id, 0, false)) {
    if (tables::messages.get(row, "type") != "vmail") continue;
    item_separator(out, json, first);
    first = false;
    if (!json) out += "  <message>\r\n";
    item_writer w(json, out);
    w.value("timestamp", http_date_of(tables::messages.get(row, "start")));
    w.value("from", call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::caller_display_text,
                              tables::messages.get(row, "from"), domain, str()));
    w.value("to", to);
    w.value("duration", duration_hms(tables::messages.get(row, "duration")));
    w.value("new", tables::messages.get(row, "new"));
    w.value("attribute", tables::messages.get(row, "urgent"));
    w.value("retrieve", readvm.empty() ? str() : readvm + str_format("%d", str::arg_int(row)));
    out += json ? "}" : "  </message>\r\n";
  }
  section_end(out, json, "messages");
}

void write_calls(str& out, int account, bool json) {
  section_start(out, json, "calls");
  bool first = true;
  for (int row : tables::cdre.search(str("u"), str_format("%d", str::arg_int(account)),
                                     table_max_row_id, 0, false)) {
    item_separator(out, json, first);
    first = false;
    if (!json) out += "  <call>\r\n";
    item_writer w(json, out);
    w.value("timestamp", http_date_of(tables::cdre.get(row, "s")));
    w.value("from", tables::cdre.get(row, "f"));
    w.value("to", tables::cdre.get(row, "t"));
    w.value("direction", tables::cdre.get(row, "o"));
    w.value("duration", call_record_duration(tables::cdre.get(row, "c"), tables::cdre.get(row, "e")));
    out += json ? "}" : "  </call>\r\n";
  }
  section_end(out, json, "calls");
}

void write_accounts(str& out, int account, int domain, bool json) {
  section_start(out, json, "accounts");
  str const domain_text = str_format("%d", str::arg_int(domain));
  bool first = true;
  for (int other = tables::users.first_id(); other != 0; other = tables::users.next_id(other)) {
    if (tables::users.get(other, "domain") != domain_text) continue;
    if (call_hook(accounts_hook, &accounts_hooks::is_account_disabled, other) != 0) continue;
    if (!may_subscribe_dialog(other, account)) continue;
    str const type = tables::users.get(other, "type");
    bool const extension = type == "extensions";
    str const items =
        call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_state_items, other,
                  json ? 1 : 0);
    item_separator(out, json, first);
    first = false;
    if (json) {
      out += str_format("{\"account\":\"%s\",\"type\":\"%s\",\"name\":\"%s\"",
                        str::arg_str(json_escape(get_user_name(other))),
                        str::arg_str(json_escape(type)),
                        str::arg_str(json_escape(get_display_name(other))));
      if (extension) {
        str const tag = call_hook(accounts_hook, &accounts_hooks::get_extension_value, other,
                                  str("tagline"));
        out += str_format(",\"tag\":\"%s\"", str::arg_str(json_escape(tag)));
      }
      out += items;
      out += "}";
    } else {
      out += str_format("<account-state name=\"%s\">\r\n<type>%s</type>\r\n<name>%s</name>\r\n",
                        str::arg_str(xml_escape(get_user_name(other))),
                        str::arg_str(xml_escape(type)),
                        str::arg_str(xml_escape(get_display_name(other))));
      if (extension) {
        str const tag = call_hook(accounts_hook, &accounts_hooks::get_extension_value, other,
                                  str("tagline"));
        out += str_format("<tag>%s</tag>\r\n", str::arg_str(xml_escape(tag)));
      }
      out += items;
      out += "</account-state>\r\n";
    }
  }
  section_end(out, json, "accounts");
}

}  // namespace

str call_record_duration(str const& connected, str const& ended) {
  int64_t c = 0;
  int64_t e = 0;
  if (!integer_part(connected, c) || !integer_part(ended, e)) return str();
  uint32_t const seconds = static_cast<uint32_t>(e) - static_cast<uint32_t>(c);
  return str_format("%u", str::arg_unsigned_int(seconds));
}

str extension_state_document(int account, bool messages, bool calls, bool accounts, bool json) {
  str const to = get_user_from_header(account, str());
  int const domain = get_user_domain(account);
  str out;
  if (json) {
    out += "{ \"action\": \"domain-state\"";
  } else {
    out += str_format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<extension-information xmlns=\"%s\">\r\n",
                      str::arg_str(str(extension_information_namespace)));
  }
  if (messages) write_messages(out, account, domain, to, json);
  if (calls) write_calls(out, account, json);
  if (accounts) write_accounts(out, account, domain, json);
  out += json ? "}" : "</extension-information>\r\n";
  return out;
}

namespace {

// Change notices of this package go to subscribers only (no fallback to
// plain registrations): without one the document is not worth making.
bool has_xml_subscriber(int account) {
  return !get_user_registrations(account, str("xml-message-summary")).empty();
}

}  // namespace

void notify_xml_message_summary(int account, int subscription) {
  if (subscription == 0 && !has_xml_subscriber(account)) return;
  bool const full = subscription != 0;
  send_account_notify(account, subscription, str("xml-message-summary"),
                      str("application/xml-message-summary"),
                      extension_state_document(account, true, full, full, false));
}

void notify_call_list(int account) {
  if (!has_xml_subscriber(account)) return;
  send_account_notify(account, 0, str("xml-message-summary"), str("application/xml-message-summary"),
                      extension_state_document(account, false, true, false, false));
}

}  // namespace vantrel
