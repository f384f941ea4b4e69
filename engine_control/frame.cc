// The envelope, the element writer and the two posts.
#include "engine_control/frame.h"

#include <string>

#include "engine_control/lookup_index.h"
#include "engine_control/queues.h"
#include "foundation/xml.h"

namespace vantrel {

char const* const soap_envelope_namespace = "http://schemas.xmlsoap.org/soap/envelope/";
char const* const sns_namespace = "urn:vantrel:engine-control";

namespace {

str const& envelope_start() {
  static str const text = str("<env:Envelope xmlns:env=\"") + soap_envelope_namespace +
                          "\" xmlns:sns=\"" + sns_namespace + "\">";
  return text;
}

constexpr char const* envelope_end = "</env:Envelope>\r\n";

str wrap(str const& body, bool empty_short) {
  str out = envelope_start();
  if (body.empty() && empty_short) {
    out += "<env:Body/>";
  } else {
    out += "<env:Body>";
    out += body;
    out += "</env:Body>";
  }
  out += envelope_end;
  return out;
}

}  // namespace

str soap_envelope(str const& body) { return wrap(body, false); }
str soap_event_envelope(str const& body) { return wrap(body, true); }

void post_soap_request(str const& body) { pbxsrv_post(soap_envelope(body)); }
void post_soap_event(str const& body) { out_post(soap_event_envelope(body)); }

str soap_local_name(str const& name) {
  str const second = name.word(1, ':');
  return second.empty() ? name : second;
}

str soap_bool(int flag) { return flag ? str_true : str_false; }

str soap_int(int value) { return str(value, 0); }

// ---- element writer ---------------------------------------------------------------

soap_writer::soap_writer(char const* message) : message_(message), out_("<sns:") {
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
  out_ += xml_escape(value);
  close_child(name);
  return *this;
}

soap_writer& soap_writer::attributed_text(char const* name, char const* attribute,
                                          str const& attribute_value, str const& value) {
  out_ += '<';
  out_ += name;
  out_ += ' ';
  out_ += attribute;
  out_ += '=';
  out_ += xml_quote_attribute(attribute_value);
  out_ += '>';
  out_ += xml_escape(value);
  close_child(name);
  return *this;
}

soap_writer& soap_writer::text_if(char const* name, str const& value) {
  if (!value.empty()) text(name, value);
  return *this;
}

soap_writer& soap_writer::number(char const* name, int64_t value) {
  open_child(name);
  if (value < 0) {
    out_ += '-';
    out_ += str(std::to_string(0 - static_cast<uint64_t>(value)));
  } else {
    out_ += str(std::to_string(static_cast<uint64_t>(value)));
  }
  close_child(name);
  return *this;
}

soap_writer& soap_writer::unsigned_number(char const* name, uint32_t value) {
  open_child(name);
  out_ += str(static_cast<unsigned>(value), 0);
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
  out_ += xml_escape(value);
  return *this;
}

str soap_writer::finish() {
  out_ += "</sns:";
  out_ += message_;
  out_ += '>';
  return out_;
}

str soap_content_text(str const& content) { return xml_unescape(content); }

soap_writer& soap_writer::port(char const* name, int index) {
  number(name, index);
  return text_if("Gen", engine_generation_text(index));
}

soap_writer& soap_writer::leg(char const* name, str const& leg) {
  text(name, leg);
  return text_if("Gen", control_generation_text(leg));
}

}  // namespace vantrel
