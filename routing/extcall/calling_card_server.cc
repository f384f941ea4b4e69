// Requests to an outside calling-card server and their answers.

#include "routing/extcall/calling_card_server.h"

#include "call_control/calls.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/frame.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

str element(char const* name, str const& value) {
  return str("<") + name + ">" + xml_escape(value) + "</" + name + ">";
}

str common_elements(extcall const& e, str const& user) {
  table& cobjs = tables::cobjs;
  return element("CallID", e.dialog) + element("UniqueID", decimal_text(e.call)) +
         element("Account", user + "@" + get_domain_name(e.domain)) +
         element("From", cobjs.get(e.call, "from")) + element("To", cobjs.get(e.call, "to"));
}

void log_request(extcall const& e, char const* what, str const& user, str const& envelope) {
  call_log(log_soap, 5, e.domain,
           str_format(what, str::arg_str(user + "@" + get_domain_name(e.domain))));
  call_log(log_soap, 9, e.domain, "SOAP: Request", envelope);
}

void send(extcall const& e, str const& url, str const& envelope, char const* headers) {
  str scheme, host, path;
  split_url(url, scheme, host, path);
  call_hook(clients_hook, &clients_hooks::http_client_request, e.domain, decimal_text(e.call),
            scheme, host, path, str("POST"), envelope, str(headers), calling_card_web_callback);
}

// The values of an answer element's children.
struct answer_values {
  str call_id, found, credit, pin, from, duration, destination;
};

void read_answer(xml_tree const& answer, answer_values& v) {
  str rest = answer.content;
  xml_tree child;
  while (xml_next_child(rest, child)) {
    str const name = soap_local_name(child.name);
    str const text = child.get_text();
    if (name.equal_nocase("CallID") || name.equal_nocase("Call-ID")) {
      v.call_id = text;
    } else if (name.equal_nocase("Found")) {
      v.found = text;
    } else if (name.equal_nocase("Credit")) {
      v.credit = text;
    } else if (name.equal_nocase("PIN")) {
      v.pin = text;
    } else if (name.equal_nocase("From")) {
      v.from = text;
    } else if (name.equal_nocase("Duration")) {
      v.duration = text;
    } else if (name.equal_nocase("Destination")) {
      v.destination = text;
    }
    child = xml_tree();
  }
}

// The answer name of the last child of the last Body; the values of every
// CallingCardLogin or CallingCardCredit element read on the way.
str read_envelope(str const& body, answer_values& v) {
  xml_tree const root(body, true);
  if (!soap_local_name(root.name).equal_nocase("Envelope")) return str();
  str answer;
  str rest = root.content;
  xml_tree part;
  while (xml_next_child(rest, part)) {
    if (soap_local_name(part.name).equal_nocase("Body")) {
      str inner = part.content;
      xml_tree child;
      while (xml_next_child(inner, child)) {
        answer = soap_local_name(child.name);
        if (answer == "CallingCardLogin" || answer == "CallingCardCredit") read_answer(child, v);
        child = xml_tree();
      }
    }
    part = xml_tree();
  }
  return answer;
}

}  // namespace

str mask_pin_elements(str const& xml) {
  str out;
  int i = 0;
  int const n = xml.length();
  while (i < n) {
    int const open = xml.midstr(i).find("<");
    if (open < 0) {
      out += xml.midstr(i);
      break;
    }
    int const tag = i + open;
    int const close = xml.midstr(tag).find(">");
    if (close < 0) {
      out += xml.midstr(i);
      break;
    }
    int const tag_end = tag + close;
    out += xml.midstr(i, tag_end + 1 - i);
    i = tag_end + 1;
    str const inside = xml.midstr(tag + 1, tag_end - tag - 1);
    if (inside.empty() || inside[0] == '/' || inside[0] == '?' || inside[0] == '!') continue;
    if (inside[inside.length() - 1] == '/') continue;
    str const name = inside.word(0, str(" \t\r\n"));
    if (!soap_local_name(name).equal_nocase("PIN")) continue;
    int const next = xml.midstr(i).find("<");
    int const content_end = next < 0 ? n : i + next;
    if (content_end > i) out += "****";
    i = content_end;
  }
  return out;
}

str build_calling_card_login(extcall const& e, str const& user) {
  return soap_envelope(str("<sns:CallingCardLogin>") + common_elements(e, user) +
                       "</sns:CallingCardLogin>");
}

str build_calling_card_credit(extcall const& e, str const& user, str const& destination) {
  str body = str("<sns:CallingCardCredit>") + common_elements(e, user) +
             element("Destination", destination);
  int const named = user.empty()
                        ? 0
                        : call_hook(accounts_hook, &accounts_hooks::find_account, e.domain, user);
  if (named != 0) {
    char const* const parameters[3][2] = {
        {"param1", "Parameter1"}, {"param2", "Parameter2"}, {"param3", "Parameter3"}};
    for (auto const& p : parameters) {
      str const value = tables::users.get(named, p[0]);
      if (!value.empty()) body += element(p[1], value);
    }
  }
  return soap_envelope(body + "</sns:CallingCardCredit>");
}

void request_calling_card_login(extcall& e, str const& url, str const& user) {
  str const envelope = build_calling_card_login(e, user);
  log_request(e, "SOAP: Authenticate user %s", user, envelope);
  send(e, url, envelope, "SOAPAction: CallingCardLogin\r\nContent-Type: text/xml\r\n");
  e.user = user;
  extcall_set_state(e, "wait_server");
}

void request_calling_card_credit(extcall& e, str const& url, str const& user,
                                 str const& destination) {
  str const envelope = build_calling_card_credit(e, user, destination);
  log_request(e, "SOAP: Request credit for %s", user, envelope);
  send(e, url, envelope, "SOAPAction: CallingCardCredit\r\nContent-Type: application/xml\r\n");
  extcall_set_state(e, "wait_server");
}

void calling_card_web_callback(str const& log_id, str const&, str const&, int status,
                               str const& body, std::vector<namepair> const&) {
  ctrl_run_mutex.must_own("web_callback", __LINE__);
  int const call = log_id.to_int();
  table& cobjs = tables::cobjs;
  if (!cobjs.has_row(call)) {
    call_log(log_app, 3, 0,
             str_format("CallingCard: Unknown Call %s", str::arg_str(log_id)));
    return;
  }
  int const leg = cobjs.get(call, "leg").to_int();
  int const domain = cobjs.get(call, "domain").to_int();
  if (status < 200 || status > 299) {
    {
      extcall e(call, leg);
      calling_card_login_result(e, false, str(), str(), str());
    }
    call_log(log_app, 3, domain,
             str_format("CallingCard: Received http code %d", str::arg_int(status)));
    return;
  }
  call_log(log_soap, 9, domain, "SOAP: Response", mask_pin_elements(body));
  answer_values v;
  str const answer = read_envelope(body, v);
  bool const leg_known = tables::legs.has_row(leg);
  if (answer == "CallingCardLogin") {
    extcall e(call, leg);
    if (leg_known) {
      calling_card_login_result(e, v.found == "true", v.credit, v.pin, v.from);
    } else {
      calling_card_login_result(e, false, str(), str(), str());
      call_log(log_app, 3, domain,
               str_format("CallingCard: Unknown Call %s", str::arg_str(v.call_id)));
    }
  } else if (answer == "CallingCardCredit") {
    extcall e(call, leg);
    if (leg_known) {
      calling_card_credit_result(e, v.destination, v.duration.to_int(), v.from);
    } else {
      calling_card_credit_result(e, str(), 0, str());
      call_log(log_app, 3, domain,
               str_format("CallingCard: Unknown Call %s", str::arg_str(v.call_id)));
    }
  } else {
    // An answer the dialog cannot use ends the wait like an HTTP error:
    // otherwise the caller would hear the waiting noise until hanging up.
    {
      extcall e(call, leg);
      calling_card_login_result(e, false, str(), str(), str());
    }
    call_log(log_app, 3, domain,
             str_format("CallingCard: No usable answer for call %s", str::arg_str(log_id)));
  }
}

void calling_card_login_result(extcall& e, bool found, str const& credit, str const& pin,
                               str const& from) {
  if (!from.empty()) tables::cobjs.set(e.call, "from", from, true);
  if (!found) {
    extcall_set_state(e, "id_not_exist");
    return;
  }
  if (credit.to_int() > 0) {
    e.input.clear();
    e.expected = expected_code_digest(pin);
    extcall_set_state(e, pin.empty() ? "numw" : "enter_pin");
    return;
  }
  e.expected = expected_code_digest(pin);
  extcall_set_state(e, "empty");
}

void calling_card_credit_result(extcall& e, str const& destination, int duration,
                                str const& from) {
  if (!from.empty()) tables::cobjs.set(e.call, "from", from, true);
  if (duration < 1) {
    extcall_set_state(e, "permission");
    return;
  }
  str const numbers = destination.trim(" ");
  if (!numbers.empty()) {
    e.number = numbers.word(0, ' ');
    int const blank = numbers.find(" ");
    e.alternatives = blank < 0 ? str() : numbers.midstr(blank + 1).trim(" ");
  }
  set_call_state(e.call, "alerting");
  e.expected.clear();
  extcall_dial(e, e.number, decimal_text(duration));
}

}  // namespace vantrel
