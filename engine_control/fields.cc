// Reading the children of a message element.
#include "engine_control/fields.h"

#include "engine_control/frame.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

// The decimal at the front of a text as str::to_int and str::to_unsigned
// read it: blanks and tabs, an optional '+', where `sign` allows an optional
// '-', then digits; no digits read 0 and overlong numbers wrap.
unsigned leading_decimal(std::string_view text, bool sign, bool& negative) {
  size_t i = 0;
  size_t const n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < n && text[i] == '+') ++i;
  negative = sign && i < n && text[i] == '-';
  if (negative) ++i;
  unsigned v = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') v = v * 10 + static_cast<unsigned>(text[i++] - '0');
  return v;
}

bool has_entity(std::string_view text) { return text.find('&') != std::string_view::npos; }

}  // namespace

soap_fields::soap_fields(str const& content) : content_(content) {
  std::string_view const all = content_.view();
  std::string_view rest = all;
  fields_.reserve(16);
  while (!rest.empty()) {
    std::string_view const piece = xml_cut_element_view(rest);
    xml_element_span span;
    if (!xml_scan_element(piece, span) || span.name_to == span.name_from) continue;
    int const at = static_cast<int>(piece.data() - all.data());
    field f;
    f.name = soap_local_name_view(piece.substr(span.name_from, span.name_to - span.name_from));
    if (span.content_to >= 0) {
      f.from = at + span.content_from;
      f.to = at + span.content_to;
    }
    fields_.push_back(f);
  }
}

soap_fields::field const* soap_fields::last(char const* name) const {
  std::string_view const wanted(name);
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
    if (it->name == wanted) return &*it;
  }
  return nullptr;
}

std::string_view soap_fields::raw(field const& f) const {
  return content_.view().substr(f.from, f.to - f.from);
}

str soap_fields::decoded(field const& f) const {
  std::string_view const bytes = raw(f);
  if (has_entity(bytes)) return xml_unescape_bytes(bytes);
  // Nothing to decode: a view of the message text.
  return bytes.empty() ? str() : content_.midstr(f.from, f.to - f.from);
}

bool soap_fields::has(char const* name) const { return last(name) != nullptr; }

str soap_fields::text(char const* name) const {
  field const* f = last(name);
  return f ? decoded(*f) : str();
}

std::vector<str> soap_fields::texts(char const* name) const {
  std::vector<str> out;
  std::string_view const wanted(name);
  for (field const& f : fields_) {
    if (f.name == wanted) out.push_back(decoded(f));
  }
  return out;
}

int soap_fields::integer(char const* name, int absent) const {
  field const* f = last(name);
  if (!f) return absent;
  std::string_view const bytes = raw(*f);
  if (has_entity(bytes)) return xml_unescape_bytes(bytes).to_int();
  bool negative = false;
  unsigned const v = leading_decimal(bytes, true, negative);
  return static_cast<int>(negative ? 0u - v : v);
}

unsigned soap_fields::unsigned_number(char const* name, unsigned absent) const {
  field const* f = last(name);
  if (!f) return absent;
  std::string_view const bytes = raw(*f);
  if (has_entity(bytes)) return xml_unescape_bytes(bytes).to_unsigned();
  bool negative = false;
  return leading_decimal(bytes, false, negative);
}

bool soap_fields::flag_exact(char const* name) const {
  field const* f = last(name);
  if (!f) return false;
  std::string_view const bytes = raw(*f);
  return has_entity(bytes) ? xml_unescape_bytes(bytes) == "true" : bytes == "true";
}

bool soap_fields::flag_nocase(char const* name) const { return text(name).equal_nocase("true"); }

}  // namespace vantrel
