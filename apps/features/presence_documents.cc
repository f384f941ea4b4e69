// PIDF, dialog-info and list documents of presence and busy-lamp watchers.
#include "apps/features/presence_documents.h"

#include "apps/attendant/call_settings.h"
#include "apps/features/internal/lookups.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/mwi.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "foundation/wildcard.h"
#include "foundation/xml.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_requests.h"

namespace vantrel {

using features_internal::decimal;

namespace {

str const dialog_package("dialog");
str const presence_package("presence");

// How lists show one party: the display name with the number, the number
// in the domain's form, or the text of an unknown caller.
str party_display(str const& address, str const& display, int domain) {
  str value = address;
  if (!display.empty()) value = quote_display_name(display, 1) + " <" + address + ">";
  return call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::caller_display_text, value,
                   domain, str());
}

str user_extension_value(int account, char const* column) {
  return tables::extensions.get(tables::users.get(account, "id").to_int(), column);
}

}  // namespace

str pidf_note(int account, std::vector<blf_state> const& records) {
  int const domain = get_user_domain(account);
  str note;
  for (blf_state const& r : records) {
    note += str_format(" %s/%s", str::arg_str(party_display(r.from, r.from_display, domain)),
                       str::arg_str(party_display(r.to, r.to_display, domain)));
  }
  if (features_internal::is_extension(account) && extension_in_dnd(account, 0)) {
    note += " (DND)";
  }
  return note.trim(features_internal::text_blanks);
}

str pidf_document(int account, std::vector<blf_state> const& records) {
  return str_format(
      "<?xml version='1.0' encoding='UTF-8'?><presence xmlns='urn:ietf:params:xml:ns:pidf' "
      "xmlns:dm='urn:ietf:params:xml:ns:pidf:data-model' "
      "xmlns:rpid='urn:ietf:params:xml:ns:pidf:rpid' "
      "xmlns:c='urn:ietf:params:xml:ns:pidf:cipid' entity='%m'><tuple "
      "id='%d'><status><basic>open</basic></status></tuple><dm:person "
      "id='%d'><rpid:activities><rpid:unknown/></rpid:activities><dm:note>%m</dm:note></"
      "dm:person></presence>",
      str::arg_str(get_user_uri(account, 0)), str::arg_int(account), str::arg_int(account),
      str::arg_str(pidf_note(account, records)));
}

str dialog_info_document(int version, str const& entity, str const& elements) {
  str doc(
      "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
      "version=\"");
  doc += decimal(version);
  doc += "\" state=\"full\" entity=\"";
  doc += xml_escape(entity);
  doc += "\">";
  doc += elements;
  doc += "</dialog-info>\r\n";
  return doc;
}

str dialog_elements(std::vector<blf_state> const& records) {
  str out;
  for (blf_state const& r : records) out += blf_dialog_element(r);
  return out;
}

str blf_dialog_element(blf_state const& r) {
  if (r.state == "on" || r.state == "hold" || r.state == "park") {
    return dialog_element(r.state != "on", r.dialog_id, r.direction, r.from, r.to,
                          r.from_display, r.to_display, r.leg);
  }
  if (r.state != "pickup") return str();
  str const id = xml_quote_attribute(r.dialog_id);
  str const from = xml_escape(r.from);
  str const to = xml_escape(r.to);
  return str_format(
      "<dialog id=%s call-id=%s direction=\"recipient\"><state>early</state><remote><identity "
      "display=\"%m\">%s</identity><target uri=\"%s\"/></remote><local><identity "
      "display=\"%m\">%s</identity><target uri=\"%s\"/></local></dialog>\r\n",
      str::arg_str(id), str::arg_str(id), str::arg_str(r.from_display), str::arg_str(from),
      str::arg_str(from), str::arg_str(r.to_display), str::arg_str(to), str::arg_str(to));
}

str dialog_element(int held, str const& dialog_id, str const& direction, str const& from,
                   str const& to, str const& from_display, str const& to_display, int leg) {
  str out("<dialog id=");
  out += xml_quote_attribute(leg != 0 ? decimal(leg) : str("dummy"));
  if (!dialog_id.empty()) {
    out += " call-id=";
    out += xml_quote_attribute(dialog_id);
  }
  if (!direction.empty()) {
    out += " direction=";
    out += xml_quote_attribute(direction);
  }
  out += "><state>confirmed</state>";
  auto side = [&](char const* tag, str const& uri, str const& display) {
    if (uri.empty()) return;
    out += str_format("<%s>%s</%s>", str::arg_str(str(tag)),
                      str::arg_str(dialog_identity(uri, display, held)), str::arg_str(str(tag)));
  };
  if (direction == "recipient") {
    side("remote", from, from_display);
    side("local", to, to_display);
  } else {
    side("local", from, from_display);
    side("remote", to, to_display);
  }
  out += "</dialog>";
  return out;
}

str dialog_identity(str const& uri, str const& display, int held) {
  str const address = xml_escape(from_to_spec(uri).addr_spec().serialize());
  str out("<identity display=\"");
  out += xml_escape(display);
  out += "\">";
  out += address;
  out += "</identity><target uri=\"";
  out += address;
  out += held ? "\"><param pname=\"sip.rendering\" pval=\"no\"/></target>" : "\"/>";
  return out;
}

void find_list_members(int domain, int subscriber, std::map<str, int>& members,
                       str const& column) {
  std::vector<str> const patterns = split_list(user_extension_value(subscriber, column.c_str()), ' ');
  if (patterns.empty()) return;
  for (int candidate : features_internal::domain_accounts_of_type(domain, str("extensions"))) {
    if (candidate == subscriber) continue;
    if (tables::users.get(candidate, "type") != "extensions") continue;
    str const name = get_user_name(candidate);
    bool matched = false;
    for (str const& p : patterns) {
      if (wildcard_match(name, p)) {
        matched = true;
        break;
      }
    }
    if (matched && may_subscribe_dialog(candidate, subscriber)) members[name] = candidate;
  }
}

void add_list_index_row(int member, int subscription, str const& package) {
  int const row = tables::regidx.create_row(false);
  if (row == 0) return;
  tables::regidx.set(row, "user", decimal(member));
  tables::regidx.set(row, "reg", decimal(subscription));
  tables::regidx.set(row, "event", package, true);
}

void send_presence_list_notify(int subscriber, int subscription) {
  ctrl_run_mutex.must_own("send_presence_list_notify", __LINE__);
  tables::regidx.delete_rows(str("reg"), decimal(subscription));
  std::map<str, int> members;
  find_list_members(get_user_domain(subscriber), subscriber, members, presence_package);
  str const uri = get_user_uri(subscriber, 0);
  str body = str_format(
      "--break\r\nContent-Transfer-Encoding: binary\r\nContent-ID: <%s>\r\nContent-Type: "
      "application/rlmi+xml;charset=\"UTF-8\"\r\n\r\n<?xml version=\"1.0\" "
      "encoding=\"UTF-8\"?><list xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"%m\" "
      "version=\"1\" fullState=\"true\">",
      str::arg_str(uri), str::arg_str(uri));
  for (auto const& [name, member] : members) {
    add_list_index_row(member, subscription, presence_package);
    body += str_format("<resource uri=\"%m\"><name>%m</name></resource>",
                       str::arg_str(get_user_uri(member, 0)),
                       str::arg_str(get_display_name(member)));
  }
  body += "</list>\r\n--break--\r\n";
  str const type = str_format(
      "multipart/related;type=\"application/rlmi+xml\"; start=\"<%s>\"; boundary=\"break\"",
      str::arg_str(uri));
  send_account_notify(subscriber, subscription, presence_package, type, body);
}

void send_dialog_list_notify(int subscriber, int subscription) {
  ctrl_run_mutex.must_own("send_dialog_list_notify", __LINE__);
  tables::regidx.delete_rows(str("reg"), decimal(subscription));
  std::map<str, int> members;
  find_list_members(get_user_domain(subscriber), subscriber, members, str("buddies"));
  str body;
  for (auto const& [name, member] : members) {
    add_list_index_row(member, subscription, dialog_package);
    body += "--break\r\nContent-Type: application/dialog-info+xml\r\n\r\n";
    int const version = tables::registrations.get(subscription, "dv").to_int() + 1;
    tables::registrations.set(subscription, "dv", decimal(version), true);
    str display = get_display_name(member);
    if (display.empty()) display = name;
    str const uri = get_user_uri(member, 0);
    body += str_format(
        "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
        "version=\"%d\" state=\"full\" entity=\"%m\"><dialog "
        "id=\"%d\"><state>terminated</state><local><identity display=%s>%m</identity><target "
        "uri=\"%m\"/></local></dialog></dialog-info>\r\n",
        str::arg_int(version), str::arg_str(uri), str::arg_int(random_number()),
        str::arg_str(xml_quote_attribute(display)), str::arg_str(uri), str::arg_str(uri));
  }
  if (!body.empty()) body += "--break--\r\n";
  send_account_notify(subscriber, subscription, dialog_package,
                      str("multipart/related;boundary=break;type=\"application/dialog-info+xml\""),
                      body);
}

}  // namespace vantrel
