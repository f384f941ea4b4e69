#include "clients/http_reply.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {
namespace {

using std::string_view;

bool reply_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

string_view reply_trim(string_view v) {
  while (!v.empty() && reply_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && reply_blank(v.back())) v.remove_suffix(1);
  return v;
}

bool reply_same_text(string_view a, string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The port text of "host:port" or "[v6]:port"; empty when there is none.
string_view host_port_part(string_view host) {
  if (!host.empty() && host.front() == '[') {
    size_t const close = host.find(']');
    if (close == string_view::npos || close + 1 >= host.size() || host[close + 1] != ':') return {};
    return host.substr(close + 2);
  }
  size_t const colon = host.find(':');
  if (colon == string_view::npos) return {};
  return host.substr(colon + 1);
}

// End of the header block (behind its empty line); npos when not yet there.
size_t header_block_end(string_view text) {
  size_t start = 0;
  while (start < text.size() &&
         (text[start] == '\0' || text[start] == ' ' || reply_blank(text[start])))
    ++start;
  size_t best = string_view::npos;
  size_t const crlf = text.find("\r\n\r\n", start);
  if (crlf != string_view::npos) best = crlf + 4;
  size_t const crcr = text.find("\r\r", start);
  if (crcr != string_view::npos && crcr + 2 < best) best = crcr + 2;
  size_t const lflf = text.find("\n\n", start);
  if (lflf != string_view::npos && lflf + 2 < best) best = lflf + 2;
  return best;
}

// Hexadecimal chunk size; any other character gives 0. Saturates far above
// anything a buffer can hold.
uint64_t chunk_size(string_view line) {
  size_t const semi = line.find(';');
  if (semi != string_view::npos) line = line.substr(0, semi);
  line = reply_trim(line);
  uint64_t size = 0;
  for (char c : line) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0;
    if (size > (uint64_t(1) << 40)) return size;
    size = size * 16 + uint64_t(digit);
  }
  return size;
}

bool decimal_length(string_view text, uint64_t& out) {
  text = reply_trim(text);
  if (text.empty()) return false;
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

str webclient_request_text(int scheme, str const& host, str const& path, str const& method,
                           str const& body, str const& headers) {
  if (scheme == webclient_plain) return body;
  string_view const h = host.view();
  string_view const port = host_port_part(h);
  std::string text;
  text.append(method.view()).append(" ").append(path.view()).append(" HTTP/1.1\r\n");
  text.append("Host: ");
  if (port == "80") text.append(h.substr(0, h.size() - port.size() - 1));
  else text.append(h);
  text.append("\r\n");
  if (body.length() > 0) text.append("Content-Length: ").append(std::to_string(body.length())).append("\r\n");
  text.append(headers.view());
  text.append("Accept-Language: en-us\r\nUser-Agent: Mozilla/4.0 (compatible; PBX)\r\n\r\n");
  text.append(body.view());
  return str(string_view(text));
}

int parse_http_reply(str& buffer, bool closed, str& header_block, str& body) {
  string_view const text = buffer.view();
  size_t const end = header_block_end(text);
  if (end == string_view::npos) {
    if (!closed) return 0;
    header_block = buffer;
    body = str();
    buffer = str();
    return 1;
  }
  header_block = str(text.substr(0, end));
  // An interim (1xx) reply never carries a body: it ends at its empty line,
  // so the final reply behind it can be parsed without waiting for a close.
  int const code = http_reply_code(header_block);
  if (code >= 100 && code <= 199) {
    body = str();
    buffer = str(text.substr(end));
    return 1;
  }
  std::vector<namepair> const headers = http_reply_headers(header_block);
  string_view encoding = find_http_header(str(string_view("Transfer-Encoding")), headers).view();
  std::string const encoding_text(reply_trim(encoding.substr(0, encoding.find(';'))));
  if (reply_same_text(encoding_text, "chunked")) {
    std::string collected;
    string_view rest = text.substr(end);
    for (;;) {
      size_t const line_end = rest.find("\r\n");
      if (rest.empty() || line_end == string_view::npos) return 0;
      uint64_t const size = chunk_size(rest.substr(0, line_end));
      rest.remove_prefix(line_end + 2);
      if (size == 0) {
        body = str(string_view(collected));
        buffer = str(rest);
        return 1;
      }
      if (size > rest.size()) return 0;
      collected.append(rest.substr(0, size_t(size)));
      rest.remove_prefix(size_t(size));
      rest.remove_prefix(rest.size() < 2 ? rest.size() : 2);
    }
  }
  str length = find_http_header(str(string_view("Content-Length")), headers);
  if (length.length() == 0) length = find_http_header(str(string_view("l")), headers);
  uint64_t count = 0;
  if (decimal_length(length.view(), count)) {
    if (text.size() - end < count) return 0;
    body = str(text.substr(end, size_t(count)));
    buffer = str(text.substr(end + size_t(count)));
    return 1;
  }
  if (!closed) return 0;
  body = str(text.substr(end));
  buffer = str();
  return 1;
}

int http_reply_code(str const& header_block) {
  string_view text = header_block.view();
  auto skip_blanks = [&text] {
    while (!text.empty() && reply_blank(text.front())) text.remove_prefix(1);
  };
  skip_blanks();
  while (!text.empty() && !reply_blank(text.front())) text.remove_prefix(1);
  skip_blanks();
  int code = 0;
  std::from_chars(text.data(), text.data() + text.size(), code);
  return code;
}

std::vector<namepair> http_reply_headers(str const& header_block) {
  std::vector<namepair> headers;
  string_view text = header_block.view();
  bool status_seen = false;
  while (!text.empty()) {
    size_t const stop = text.find_first_of("\r\n");
    string_view const line = text.substr(0, stop);
    if (stop == string_view::npos) text = {};
    else text.remove_prefix(stop + (text.substr(stop, 2) == "\r\n" ? 2 : 1));
    if (reply_trim(line).empty()) continue;
    if (!status_seen) {
      status_seen = true;
      continue;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      std::string value(headers.back().value.view());
      value.append(line);
      headers.back().value = str(string_view(value));
      continue;
    }
    size_t const colon = line.find(':');
    if (colon == string_view::npos) {
      headers.emplace_back(str(reply_trim(line)), str());
      continue;
    }
    size_t after = colon;
    while (after < line.size() && line[after] == ':') ++after;
    headers.emplace_back(str(reply_trim(line.substr(0, colon))), str(reply_trim(line.substr(after))));
  }
  return headers;
}

str find_http_header(str const& name, std::vector<namepair> const& headers) {
  for (namepair const& h : headers)
    if (reply_same_text(h.name.view(), name.view())) return h.value;
  return str();
}

}  // namespace vantrel
