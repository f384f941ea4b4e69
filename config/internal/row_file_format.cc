// Reading and writing the records of a row file.

#include "config/internal/row_file_format.h"

#include "foundation/encoding.h"
#include "foundation/xml.h"

namespace vantrel::row_file_format {

namespace {

constexpr std::string_view tlvb_magic("TLVB");

bool parse_tlvb(std::string_view body, std::vector<record>& out, int& bad_offset) {
  auto add = [](void* context, record const& r) {
    static_cast<std::vector<record>*>(context)->push_back(r);
    return true;
  };
  return scan_tlvb(body, add, &out, bad_offset);
}

bool is_space(char c) { return xml_is_space(static_cast<unsigned char>(c)) != 0; }

std::string_view keep(std::vector<str>& hold, str const& text) {
  hold.push_back(text);
  // view() marks the bytes as handed out, so they are never moved while
  // the record refers to them.
  return hold.back().view();
}

// The value of an element as the XML codec gives it: entities decoded.
std::string_view decoded(std::vector<str>& hold, std::string_view text) {
  if (text.find('&') == std::string_view::npos) return text;
  return keep(hold, xml_unescape(str(text)));
}

}  // namespace

bool scan_tlvb(std::string_view body, record_sink sink, void* context, int& bad_offset) {
  auto const* b = reinterpret_cast<unsigned char const*>(body.data());
  size_t const size = body.size();
  size_t pos = 0;
  while (pos < size) {
    bad_offset = static_cast<int>(pos) + 4;
    if (size - pos < 2) return false;
    uint32_t field = (static_cast<uint32_t>(b[pos]) << 8) | b[pos + 1];
    size_t name_len = field & 0x7fff;
    pos += 2;
    if (size - pos < name_len) return false;
    std::string_view name = body.substr(pos, name_len);
    pos += name_len;
    if (size - pos < 4) return false;
    size_t value_len = (static_cast<uint32_t>(b[pos]) << 24) |
                       (static_cast<uint32_t>(b[pos + 1]) << 16) |
                       (static_cast<uint32_t>(b[pos + 2]) << 8) | b[pos + 3];
    pos += 4;
    if (size - pos < value_len) return false;
    if (!sink(context, {name, (field & 0x8000) != 0, body.substr(pos, value_len)})) return false;
    pos += value_len;
  }
  return true;
}

bool scan_xml_written_form(std::string_view c, record_sink sink, void* context) {
  size_t i = 0;
  // The declaration: no other tag may start or end inside it.
  if (c.substr(0, 5) == "<?xml") {
    size_t end = c.find("?>", 5);
    if (end == std::string_view::npos) return false;
    if (c.substr(5, end - 5).find_first_of("<>") != std::string_view::npos) return false;
    i = end + 2;
    while (i < c.size() && is_space(c[i])) i++;
  }
  auto only_space_after = [&](size_t from) {
    for (size_t k = from; k < c.size(); k++) {
      if (!is_space(c[k])) return false;
    }
    return true;
  };
  if (c.substr(i, 6) == "<row/>") return only_space_after(i + 6);
  if (c.substr(i, 5) != "<row>") return false;
  i += 5;
  for (;;) {
    if (c.substr(i, 6) == "</row>") return only_space_after(i + 6);
    if (i >= c.size() || c[i] != '<') return false;
    size_t name_at = ++i;
    while (i < c.size() && xml_is_name_char(static_cast<unsigned char>(c[i]))) i++;
    std::string_view name = c.substr(name_at, i - name_at);
    // A name ending in '-' would end the element early for the codec.
    if (name.empty() || name.back() == '-') return false;
    bool mark = false;
    if (c.substr(i, 18) == " encrypted=\"true\">") {
      mark = true;
      i += 18;
    } else if (i < c.size() && c[i] == '>') {
      i++;
    } else {
      return false;
    }
    size_t text_at = i;
    while (i < c.size() && c[i] != '<' && c[i] != '>') i++;
    std::string_view text = c.substr(text_at, i - text_at);
    if (c.substr(i, 2) != "</" || c.substr(i + 2, name.size()) != name ||
        c.substr(i + 2 + name.size(), 1) != ">") {
      return false;
    }
    i += 3 + name.size();
    if (!sink(context, {name, mark, text})) return false;
  }
}

bool parse_xml_written_form(std::string_view c, std::vector<record>& out, std::vector<str>& hold) {
  size_t const first = out.size();
  size_t const first_hold = hold.size();
  struct target {
    std::vector<record>& out;
    std::vector<str>& hold;
  } t{out, hold};
  auto add = [](void* context, record const& r) {
    auto& to = *static_cast<target*>(context);
    std::string_view value = decoded(to.hold, r.value);
    if (r.mark) value = keep(to.hold, base64_decode(str(value)));
    to.out.push_back({r.name, r.mark, value});
    return true;
  };
  if (scan_xml_written_form(c, add, &t)) return true;
  out.resize(first);
  hold.resize(first_hold);
  return false;
}

bool parse_xml_any_form(std::string_view content, std::vector<record>& out,
                        std::vector<str>& hold) {
  xml_tree root(str(content), true);
  if (root.get_name() != "row") return false;
  str rest = root.get_value();
  while (!rest.empty()) {
    xml_tree child(xml_cut_element(rest), false);
    if (child.get_name().empty()) continue;
    bool enc = child.get_attribute("encrypted") == "true";
    std::string_view name = keep(hold, child.get_name());
    std::string_view value = keep(hold, enc ? base64_decode(child.get_text()) : child.get_text());
    out.push_back({name, enc, value});
  }
  return true;
}

bool parse(std::string_view content, std::vector<record>& out, std::vector<str>& hold,
           int& bad_offset) {
  if (content.substr(0, 4) == tlvb_magic) return parse_tlvb(content.substr(4), out, bad_offset);
  if (parse_xml_written_form(content, out, hold)) return true;
  // Another XML form must still be a whole row: a text cut short, or bytes
  // that are no XML, would read as a row without its values.
  bad_offset = -1;
  size_t end = content.size();
  while (end > 0 && is_space(content[end - 1])) end--;
  std::string_view const whole = content.substr(0, end);
  if (whole.size() < 6 || (whole.substr(whole.size() - 6) != "</row>" &&
                           whole.substr(whole.size() - 2) != "/>"))
    return false;
  return parse_xml_any_form(content, out, hold);
}

void append_escaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += ch;
    }
  }
}

void append_tlvb(std::string& out, std::string_view name, bool mark, std::string_view value) {
  unsigned field = static_cast<unsigned>(name.size()) | (mark ? 0x8000u : 0u);
  out += static_cast<char>((field >> 8) & 0xff);
  out += static_cast<char>(field & 0xff);
  out.append(name);
  uint32_t len = static_cast<uint32_t>(value.size());
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((len >> shift) & 0xff);
  out.append(value);
}

}  // namespace vantrel::row_file_format
