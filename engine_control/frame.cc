// The envelope, the element writer and the two posts.
#include "engine_control/frame.h"

#include <charconv>
#include <string>

#include "engine_control/queues.h"
#include "foundation/xml.h"

namespace vantrel {

char const* const soap_envelope_namespace = "http://schemas.xmlsoap.org/soap/envelope/";
char const* const sns_namespace = "urn:vantrel:engine-control";

namespace {

std::string_view envelope_start() {
  static std::string const text = std::string("<env:Envelope xmlns:env=\"") +
                                  soap_envelope_namespace + "\" xmlns:sns=\"" + sns_namespace +
                                  "\">";
  return text;
}

constexpr std::string_view envelope_end = "</env:Envelope>\r\n";

// The envelope around `body`, in one piece.
str wrap(std::string_view body, bool empty_short) {
  std::string out;
  out.reserve(envelope_start().size() + body.size() + 40);
  out += envelope_start();
  if (body.empty() && empty_short) {
    out += "<env:Body/>";
  } else {
    out += "<env:Body>";
    out += body;
    out += "</env:Body>";
  }
  out += envelope_end;
  return str(std::string_view(out));
}

}  // namespace

str soap_envelope(str const& body) { return wrap(body.view(), false); }
str soap_event_envelope(str const& body) { return wrap(body.view(), true); }

void post_soap_request(str const& body) { pbxsrv_post(soap_envelope(body)); }
void post_soap_event(str const& body) { out_post(soap_event_envelope(body)); }

std::string_view soap_local_name_view(std::string_view name) {
  // The second field at ':' (see str::word): leading and repeated colons
  // separate, CR and LF end the field.
  size_t const n = name.size();
  size_t i = 0;
  while (i < n && name[i] == ':') ++i;
  while (i < n && name[i] != ':') ++i;
  while (i < n && name[i] == ':') ++i;
  size_t const from = i;
  while (i < n && name[i] != ':' && name[i] != '\r' && name[i] != '\n') ++i;
  return i > from ? name.substr(from, i - from) : name;
}

str soap_local_name(str const& name) {
  std::string_view const all = name.view();
  std::string_view const local = soap_local_name_view(all);
  if (local.size() == all.size()) return name;
  return name.midstr(static_cast<int>(local.data() - all.data()), static_cast<int>(local.size()));
}

str soap_bool(int flag) { return flag ? str_true : str_false; }

str soap_int(int value) { return str(value, 0); }

// ---- element writer ---------------------------------------------------------------

soap_writer::soap_writer(char const* message) : message_(message) {
  out_.reserve(512);
  out_ += "<sns:";
  out_ += message;
  out_ += '>';
}

void soap_writer::open_child(char const* name) {
  out_ += '<';
  out_ += name;
  out_ += '>';
}

void soap_writer::close_child(char const* name) {
  out_ += "</";
  out_ += name;
  out_ += '>';
}

soap_writer& soap_writer::text(char const* name, str const& value) {
  open_child(name);
  xml_escape_append(out_, value.view());
  close_child(name);
  return *this;
}

soap_writer& soap_writer::attributed_text(char const* name, char const* attribute,
                                          str const& attribute_value, str const& value) {
  out_ += '<';
  out_ += name;
  out_ += ' ';
  out_ += attribute;
  out_ += "=\"";
  xml_escape_append(out_, attribute_value.view());
  out_ += "\">";
  xml_escape_append(out_, value.view());
  close_child(name);
  return *this;
}

soap_writer& soap_writer::text_if(char const* name, str const& value) {
  if (!value.empty()) text(name, value);
  return *this;
}

namespace {

void append_decimal(std::string& out, int64_t value) {
  char digits[24];
  auto const r = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, r.ptr);
}

}  // namespace

soap_writer& soap_writer::number(char const* name, int64_t value) {
  open_child(name);
  append_decimal(out_, value);
  close_child(name);
  return *this;
}

soap_writer& soap_writer::unsigned_number(char const* name, uint32_t value) {
  open_child(name);
  append_decimal(out_, value);
  close_child(name);
  return *this;
}

soap_writer& soap_writer::flag(char const* name, int value) {
  open_child(name);
  out_ += value ? "true" : "false";
  close_child(name);
  return *this;
}

soap_writer& soap_writer::begin(char const* name) {
  open_child(name);
  return *this;
}

soap_writer& soap_writer::end(char const* name) {
  close_child(name);
  return *this;
}

soap_writer& soap_writer::content(str const& value) {
  xml_escape_append(out_, value.view());
  return *this;
}

void soap_writer::close_message() {
  out_ += "</sns:";
  out_ += message_;
  out_ += '>';
}

str soap_writer::finish() {
  close_message();
  return str(std::string_view(out_));
}

void soap_writer::post_request() {
  close_message();
  pbxsrv_post(wrap(out_, false));
}

void soap_writer::post_event() {
  close_message();
  out_post(wrap(out_, true));
}

str soap_content_text(str const& content) { return xml_unescape(content); }

}  // namespace vantrel
