// SendMessage and Message: writers, readers, the sorting of received
// MESSAGE requests and the user information of phones.

#include "engine_control/instant_messages.h"

#include "config/schema.h"
#include "config/table.h"
#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "foundation/encoding.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

char const* const user_information_namespace = "urn:vantrel:user-information";

hook_set<message_engine_hooks> message_engine_hook;
hook_set<message_control_hooks> message_control_hook;

namespace {

str const trim_set(" \t\r\n");
str const picture_prefix("http://{x-pre-http}/images/");

void log_to(int category, int level, int domain, str const& message) {
  log_line(category, level, message);
  if (domain > 0 && log_domain_enabled(category, level, domain))
    log_add_message(category, level, domain, message);
}

bool has_line_break(str const& text) { return text.contains('\r') || text.contains('\n'); }

// The children of an element's raw content, one at a time.
class children {
 public:
  explicit children(str const& content) : rest_(content) {}
  bool next(xml_tree& child) {
    while (!rest_.empty()) {
      str const piece = xml_cut_element(rest_);
      xml_tree t(piece, true);
      if (t.get_name().empty()) continue;
      child = t;
      return true;
    }
    return false;
  }

 private:
  str rest_;
};

str local_lower(xml_tree const& t) { return soap_local_name(t.get_name()).to_lower(); }

int registration_row(str const& id) {
  if (id.empty()) return 0;
  return tables::registrations.find("callid", id);
}

}  // namespace

// ---- writers ---------------------------------------------------------------------------

void post_send_message(std::set<str> const& ids, str const& method, str const& from,
                       str const& to, str const& call_id, str const& type, str const& body,
                       std::map<str, str> const& headers) {
  soap_writer w("SendMessage");
  for (str const& id : ids) w.text("ID", id);
  w.text("CallID", call_id).text("From", from).text("To", to).text("Method", method);
  w.text("Type", type).text("Body", body);
  for (auto const& [name, value] : headers) w.attributed_text("OtherHeader", "name", name, value);
  post_soap_request(w.finish());
}

void out_message(str const& from, str const& to, str const& type, str const& body,
                 str const& subject, str const& id) {
  post_soap_event(soap_writer("Message")
                      .text("From", from)
                      .text("To", to)
                      .text("Type", type)
                      .text("Body", body)
                      .text("Subject", subject)
                      .text("Id", id)
                      .finish());
}

// ---- decoding ----------------------------------------------------------------------------

send_message_input read_send_message(str const& content) {
  send_message_input in;
  children list(content);
  xml_tree child;
  while (list.next(child)) {
    str const name = soap_local_name(child.get_name());
    str const value = xml_unescape(child.get_value());
    if (name == "ID") in.ids.insert(value);
    else if (name == "CallID") in.call_id = value;
    else if (name == "From") in.from = value;
    else if (name == "To") in.to = value;
    else if (name == "Method") in.method = value;
    else if (name == "Type") in.type = value;
    else if (name == "Body") in.body = value;
    else if (name == "OtherHeader") in.headers[child.get_attribute("name")] = value;
  }
  return in;
}

message_input read_message(str const& content) {
  soap_fields const f(content);
  return {f.text("From"), f.text("To"), f.text("Type"), f.text("Body"), f.text("Subject"),
          f.text("Id")};
}

str message_content_type(str const& type) { return type.word(0, ';').trim(trim_set); }

// ---- engine ------------------------------------------------------------------------------

void soap_send_message(str const& content) {
  send_message_input in = read_send_message(content);
  // A header name or value with a line break would add headers of the
  // sender's choosing to the request: such a header is left out.
  for (auto it = in.headers.begin(); it != in.headers.end();) {
    if (has_line_break(it->first) || has_line_break(it->second) || it->first.empty()) {
      log_line(log_general, 3,
               str_format("Send Message: Dropped header %s with a line break",
                          str::arg_str(it->first.word(0, str("\r\n")))));
      it = in.headers.erase(it);
    } else {
      ++it;
    }
  }
  for (str const& id : in.ids) {
    if (!call_hook(message_engine_hook, &message_engine_hooks::send_binding_request, id,
                   in.method, in.to, in.from, in.call_id, in.type, in.body, in.headers)) {
      if (log_enabled(log_general, 8))
        log_line(log_general, 8,
                 str_format("Send Message: Did not find call-id %s", str::arg_str(id)));
    }
  }
}

// ---- control side --------------------------------------------------------------------------

void soap_message(str const& content) {
  message_input const m = read_message(content);
  str const type = message_content_type(m.type);
  if (type == "x-pbx-config") {
    // A configuration address is taken only from an administrator's own
    // configuration, never from a message that anyone can send.
    log_line(log_webserver, 2, "Permission denied for configuration message");
    return;
  }
  if (type == "application/x-buttons") {
    int const row = registration_row(m.id);
    if (row != 0)
      call_hook(message_control_hook, &message_control_hooks::handle_button_message, row, m.from,
                m.to, m.body);
    return;
  }
  if (type == "application/soap+xml") {
    int const row = registration_row(m.id);
    if (row != 0) {
      handle_message_soap(row, m.from, m.to, m.body);
    } else if (log_enabled(log_soap, 5)) {
      log_line(log_soap, 5,
               str_format("Registration %s for SOAP request not found", str::arg_str(m.id)));
    }
    return;
  }
  int const from = call_hook(message_control_hook, &message_control_hooks::find_account_by_header,
                             m.from);
  int const to =
      call_hook(message_control_hook, &message_control_hooks::find_account_by_header, m.to);
  if (from == 0 || to == 0) return;
  // Only the sender's own registered device may write as the sender.
  int const row = registration_row(m.id);
  if (row == 0 || tables::registrations.get(row, "fuser").to_int() != from) {
    log_line(log_general, 4,
             str_format("Instant message from %s not sent from its registration, dropped",
                        str::arg_str(m.from)));
    return;
  }
  call_hook(message_control_hook, &message_control_hooks::send_instant_message, from, to, 0,
            m.body, m.type, m.subject);
}

void handle_message_soap(int registration, str const& from, str const& to, str const& body) {
  int const account = tables::registrations.get(registration, "fuser").to_int();
  if (!call_hook(message_control_hook, &message_control_hooks::is_extension, account)) {
    log_to(log_soap, 5,
           call_hook(message_control_hook, &message_control_hooks::get_user_domain, account),
           str_format("Received SOAP MESSAGE without valid extension from %s to %s",
                      str::arg_str(from), str::arg_str(to)));
    return;
  }
  xml_tree const root(body, true);
  if (local_lower(root) != "envelope") return;
  children bodies(root.get_value());
  xml_tree part;
  while (bodies.next(part)) {
    if (local_lower(part) != "body") continue;
    children operations(part.get_value());
    xml_tree op;
    while (operations.next(op)) {
      str const name = soap_local_name(op.get_name());
      if (log_enabled(log_soap, 7))
        log_line(log_soap, 7, str_format("Recv IM SOAP %s", str::arg_str(name)));
      str const lower = name.to_lower();
      if (lower == "setuserinformation") set_user_information(account, op.get_value());
      else if (lower == "getuserinformation")
        get_user_information(registration, account, op.get_value());
    }
  }
}

str picture_file_name(int account) { return str_format("recordings/extensions%d.jpg", account); }

str picture_address(int account) {
  return str_format("http://{x-pre-http}/images/extensions%d.jpg", account);
}

str picture_file_of_column(str const& column) {
  // Only a file name of our own form below the image address: a column
  // that climbs out of "recordings" or names another folder gives nothing.
  if (column.leftstr(picture_prefix.length()) != picture_prefix) return str();
  str const name = column.midstr(picture_prefix.length());
  if (name.empty() || name.contains('/') || name.contains('\\') || name == "." || name == "..")
    return str();
  return str("recordings/") + name;
}

void set_user_information(int account, str const& content) {
  if (!call_hook(message_control_hook, &message_control_hooks::is_extension, account)) return;
  table& users = tables::users;
  table& extensions = tables::extensions;
  int const extension = users.get(account, "id").to_int();
  children list(content);
  xml_tree child;
  while (list.next(child)) {
    str const name = local_lower(child);
    if (name == "picture") {
      str const picture = base64_decode(xml_unescape(child.get_value()));
      str const file = picture_file_name(account);
      if (picture.empty()) {
        remove_file(file);
        extensions.set(extension, "picture", str(), true);
      } else {
        if (!save_file(picture, file))
          log_line(log_soap, 3, str_format("Picture %s could not be written", str::arg_str(file)));
        extensions.set(extension, "picture", picture_address(account), true);
      }
    } else if (name == "tagline") {
      call_hook(message_control_hook, &message_control_hooks::set_account_setting, account,
                str("tagline"), xml_unescape(child.get_value()));
    }
  }
}

str user_information_document(str const& requested, str const& user, str const& domain,
                              str const& name, str const& title, str const& tagline,
                              str const& picture) {
  str d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  d += str("<soap:Envelope xmlns:soap=") +
       xml_quote_attribute("http://www.w3.org/2003/05/soap-envelope") + ">\r\n";
  d += "<soap:Body>\r\n";
  d += str("<m:GetUserInformation xmlns:m=") + xml_quote_attribute(user_information_namespace) +
       ">\r\n";
  d += str("<m:RequestedUser>") + xml_escape(requested) + "</m:RequestedUser>\r\n";
  d += str("<m:User>") + xml_escape(user) + "</m:User>\r\n";
  d += str("<m:Domain>") + xml_escape(domain) + "</m:Domain>\r\n";
  d += str("<m:Name>") + xml_escape(name) + "</m:Name>\r\n";
  d += str("<m:Title>") + xml_escape(title) + "</m:Title>\r\n";
  d += str("<m:Tagline>") + xml_escape(tagline) + "</m:Tagline>\r\n";
  if (picture.length() <= max_answer_picture)
    d += str("<m:Picture encoding=\"base64\">") + base64_encode(picture, 18) + "</m:Picture>\r\n";
  d += "</m:GetUserInformation>\r\n</soap:Body>\r\n</soap:Envelope>\r\n";
  return d;
}

void get_user_information(int registration, int account, str const& content) {
  if (!call_hook(message_control_hook, &message_control_hooks::is_extension, account)) return;
  str user;
  children list(content);
  xml_tree child;
  while (list.next(child))
    if (local_lower(child) == "user") user = xml_unescape(child.get_value());

  int const domain = call_hook(message_control_hook, &message_control_hooks::get_user_domain,
                               account);
  int described = account;
  if (!user.empty()) {
    int const other =
        call_hook(message_control_hook, &message_control_hooks::find_account, domain, user);
    if (other != 0) described = other;
  }
  str title, tagline, picture;
  if (call_hook(message_control_hook, &message_control_hooks::is_extension, described)) {
    int const extension = tables::users.get(described, "id").to_int();
    title = tables::extensions.get(extension, "position");
    tagline = tables::extensions.get(extension, "tagline");
    str const file = picture_file_of_column(tables::extensions.get(extension, "picture"));
    if (!file.empty()) picture = load_file(file, 1);
  }
  str const document = user_information_document(
      user, call_hook(message_control_hook, &message_control_hooks::get_user_name, described),
      tables::domains.get(domain, "display"),
      call_hook(message_control_hook, &message_control_hooks::get_display_name, described), title,
      tagline, picture);
  call_hook(message_control_hook, &message_control_hooks::send_instant_message, account, account,
            registration, document, str("application/soap+xml"), user);
}

}  // namespace vantrel
