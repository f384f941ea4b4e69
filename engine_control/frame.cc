// The envelope, the element writer and the two posts.
#include "engine_control/frame.h"

#include <charconv>
#include <string>

#include "engine_control/lookup_index.h"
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

namespace {

void trim_blanks(std::string_view& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
}

// The elements of `content` (a view of `text`) with a name: each piece cut
// and parsed on its own, text and comments between them passed over.
template <class each_fn>
void each_child(std::string_view text, std::string_view content, each_fn each) {
  while (!content.empty()) {
    std::string_view const piece = xml_cut_element_view(content);
    xml_element_span span;
    if (!xml_scan_element(piece, span) || span.name_to == span.name_from) continue;
    int const at = static_cast<int>(piece.data() - text.data());
    std::string_view const name = piece.substr(span.name_from, span.name_to - span.name_from);
    if (span.content_to < 0) {
      each(name, at, at);
    } else {
      each(name, at + span.content_from, at + span.content_to);
    }
  }
}

}  // namespace

bool soap_each_message(str const& text, str& root_name,
                       std::function<void(std::string_view name, str const& content)> const& each) {
  std::string_view const all = text.view();
  // The root as a tree reads it: pieces are parsed one after another until
  // one has a name; content found on the way stays unless a later piece
  // has its own.
  std::string_view work = all;
  int name_from = 0, name_to = 0, content_from = 0, content_to = 0;
  while (!work.empty()) {
    std::string_view const piece = xml_cut_element_view(work);
    int const at = static_cast<int>(piece.data() - all.data());
    xml_element_span span;
    if (xml_scan_element(piece, span)) {
      name_from = at + span.name_from;
      name_to = at + span.name_to;
      if (span.content_to >= 0) {
        content_from = at + span.content_from;
        content_to = at + span.content_to;
      }
      if (name_to > name_from) break;
    }
    trim_blanks(work);
  }
  std::string_view const root = all.substr(name_from, name_to - name_from);
  if (soap_local_name_view(root) != "Envelope") {
    root_name = text.midstr(name_from, name_to - name_from);
    return false;
  }
  each_child(all, all.substr(content_from, content_to - content_from),
             [&](std::string_view part, int from, int to) {
               if (soap_local_name_view(part) != "Body") return;
               each_child(all, all.substr(from, to - from),
                          [&](std::string_view message, int mfrom, int mto) {
                            str const content = mto > mfrom ? text.midstr(mfrom, mto - mfrom) : str();
                            each(soap_local_name_view(message), content);
                          });
             });
  return true;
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

soap_writer& soap_writer::port(char const* name, int index) {
  number(name, index);
  return text_if("Gen", engine_generation_text(index));
}

soap_writer& soap_writer::leg(char const* name, str const& leg) {
  text(name, leg);
  return text_if("Gen", control_generation_text(leg));
}

}  // namespace vantrel
