// E-mail addresses, the header list, the MIME writers, the header encoding,
// the subject of an HTML mail and URL splitting.
#include "foundation/email_text.h"

#include "foundation/log.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

bool parse_address_text(str const& text_in, str& display, str& address) {
  str const text = text_in.trim(str_whitespace);
  if (text.empty()) return false;
  int const n = text.length();
  if (text[0] == '"') {
    str name;
    for (int i = 1; i < n; i++) {
      int const c = text[i];
      if (c == '\\' && i + 1 < n) {
        name += static_cast<char>(text[++i]);
      } else if (c == '"') {
        str rest_display;
        if (!parse_address_text(text.midstr(i + 1), rest_display, address)) return false;
        display = name;
        return true;
      } else {
        name += static_cast<char>(c);
      }
    }
    return false;
  }
  int const last = text[n - 1];
  if (last == '>' || last == ']') {
    int const open = text.find(str(last == '>' ? '<' : '[', 1));
    if (open >= 0) {
      str inner_display;
      if (!parse_address_text(text.midstr(open + 1, n - open - 2), inner_display, address)) {
        return false;
      }
      display = text.leftstr(open).trim(str_whitespace);
      return true;
    }
  }
  address = text;
  return true;
}

bool is_address_header(str const& name) {
  str const lower = name.to_lower();
  return lower == "from" || lower == "to" || lower == "cc" || lower == "bcc" ||
         lower == "reply-to" || lower == "sender";
}

char const hex_upper[] = "0123456789ABCDEF";

// Appends the encoded words of `value` after a prefix of `column` columns;
// returns the column where the last line ends.
int append_encoded_words(str& out, str const& value, int column) {
  out += "=?UTF-8?Q?";
  column += 10;
  int const n = value.length();
  for (int i = 0; i < n; i++) {
    if (column > 66) {
      out += "?=\r\n =?UTF-8?Q?";
      column = 11;
    }
    int const c = value[i];
    if (c == ' ') {
      out += '_';
      column += 1;
    } else if (c < 32 || c >= 127 || c == '?' || c == '=' || c == '_') {
      out += '=';
      out += hex_upper[c >> 4];
      out += hex_upper[c & 15];
      column += 3;
    } else {
      out += static_cast<char>(c);
      column += 1;
    }
  }
  out += "?=";
  return column + 2;
}

}  // namespace

bool parse_email_address(str const& text, str& display, str& address) {
  display = str();
  address = str();
  bool const ok = parse_address_text(text, display, address);
  if (!ok) {
    display = str();
    address = str();
  }
  return ok;
}

str format_email_address(str const& display, str const& address) {
  str out = display;
  out += '<';
  out += address;
  out += '>';
  return out;
}

str normalize_email_address(str const& text) {
  str display, address;
  if (!parse_email_address(text, display, address)) return str();
  return format_email_address(display, address);
}

str angle_address(str const& text) {
  if (text.empty()) return str();
  if (text[0] == '<') return text;
  str out("<");
  out += text;
  out += '>';
  return out;
}

str envelope_address(str const& text) {
  if (text.empty()) return str();
  int const n = text.length();
  if (text[0] == '"') {
    for (int i = n - 1; i >= 1; i--) {
      if (text[i] == '"') return angle_address(text.midstr(i + 1).trim(str_whitespace));
    }
  }
  int left = 0;
  int right = -1;
  bool seen_open = false;
  for (int i = 0; i < n; i++) {
    if (text[i] == '<') {
      left = i;
      seen_open = true;
      right = -1;
    } else if (text[i] == '>' && right < 0 && (seen_open ? i > left : i > 0)) {
      right = i;
    }
  }
  if (right >= 0 && left < right) return text.midstr(left, right - left + 1);
  return angle_address(text);
}

bool is_email_address(str const& text) {
  for (int i = 1; i < text.length(); i++) {
    if (text[i] == '@') return true;
  }
  return false;
}

void email_set_header(str const& name, str const& value, email_headers& list, int replace) {
  for (namepair& entry : list) {
    if (entry.name.equal_nocase(name)) {
      if (replace) entry.value = value;
      return;
    }
  }
  list.emplace_back(name, value);
}

void mime_header_line(str& out, str const& name, str const& value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

void mime_boundary_line(str& out, str const& boundary) {
  out += "--";
  out += boundary;
  out += "\r\n";
}

void mime_final_boundary(str& out, str const& boundary) {
  out += "--";
  out += boundary;
  out += "--\r\n";
}

void mime_body_part(str& out, str const& content_type, str const& text, bool stuff) {
  out += "Content-Type: ";
  out += content_type;
  out += "\r\n\r\n";
  if (!stuff) {
    out += text;
  } else {
    // Lines end at LF, CR LF or a lone CR; the last line needs no break.
    int const n = text.length();
    int start = 0;
    while (start < n) {
      int end = start;
      while (end < n && text[end] != '\r' && text[end] != '\n') end++;
      if (text[start] == '.') out += '.';
      out += text.midstr(start, end - start);
      out += "\r\n";
      if (end < n && text[end] == '\r') end++;
      if (end < n && text[end] == '\n') end++;
      start = end;
    }
  }
  out += "\r\n";
}

str mime_boundary() { return str("b-") + random_string(26); }

bool header_needs_encoding(str const& value) {
  int const n = value.length();
  for (int i = 0; i < n; i++) {
    int const c = value[i];
    if (c < 32 || c > 126) return true;
    if (c == '=' && i + 1 < n && value[i + 1] == '?') return true;
  }
  return false;
}

str encode_header_line(str const& name, str const& value) {
  str out = name;
  out += ':';
  if (!header_needs_encoding(value) && name.length() + 1 + value.length() <= 71) {
    out += value;
    return out;
  }
  out += ' ';
  int const prefix = name.length() + 1;
  // An address header keeps its "<address>" readable: only the display
  // name goes into encoded words (an encoded word may not stand inside an
  // address).
  str const trimmed = value.trim(str_whitespace);
  if (is_address_header(name) && !trimmed.empty() && trimmed[trimmed.length() - 1] == '>') {
    str display, address;
    if (parse_email_address(trimmed, display, address) && !header_needs_encoding(address)) {
      str const bracketed = angle_address(address);
      int column = prefix + 1;
      if (!display.empty()) {
        column = append_encoded_words(out, display, prefix);
        if (column + 1 + bracketed.length() > 71) {
          out += "\r\n ";
          column = 1;
        } else {
          out += ' ';
          column += 1;
        }
      }
      out += bracketed;
      return out;
    }
  }
  append_encoded_words(out, value, prefix);
  return out;
}

str email_subject_from_title(str const& html) {
  int const n = html.length();
  int start = -1;
  int end = -1;
  for (int i = 0; i < n; i++) {
    if (html[i] != '<') continue;
    if (i + 7 <= n && html.midstr(i, 7).equal_nocase("<title>")) {
      start = i + 7;
    } else if (i + 8 <= n && html.midstr(i, 8).equal_nocase("</title>")) {
      end = i;
      break;
    }
  }
  if (start >= 0 && end > start) return html.midstr(start, end - start);
  log_line(log_email, 5, "Could not find title tag in html document");
  return str();
}

void split_url(str const& url, str& scheme, str& host, str& path) {
  scheme = str();
  host = str();
  path = str();
  str rest;
  str kind;
  if (url.leftstr(7) == "http://") {
    kind = "http";
    rest = url.midstr(7);
  } else if (url.leftstr(8) == "https://") {
    kind = "https";
    rest = url.midstr(8);
  } else {
    return;
  }
  int const slash = rest.find(str("/"));
  str name = slash < 0 ? rest : rest.leftstr(slash);
  str where = slash < 0 ? str("/") : rest.midstr(slash);
  if (name.empty()) return;
  // A port follows the last colon, after the closing bracket of an IPv6
  // literal.
  int const bracket = name.rfind(str("]"));
  int const colon = name.rfind(str(":"));
  bool const has_port = colon > bracket && colon + 1 < name.length();
  if (!has_port) {
    if (colon > bracket) name = name.leftstr(colon);
    name += kind == "https" ? ":443" : ":80";
  }
  scheme = kind;
  host = name;
  path = where;
}

str url_base(str const& url) {
  str scheme, host, path;
  split_url(url, scheme, host, path);
  str out = scheme;
  out += "://";
  out += host;
  return out;
}

}  // namespace vantrel
