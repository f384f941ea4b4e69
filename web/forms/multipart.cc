#include "web/forms/multipart.h"

#include <string.h>

#include <string_view>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/str.h"
#include "web/forms/form_commands.h"
#include "web/server/responses.h"

namespace vantrel {

namespace {

using text_view = std::string_view;

// Position of the needle in the text from `from` on; npos for none.
size_t find_bytes(text_view text, text_view needle, size_t from) {
  if (from > text.size() || needle.size() > text.size() - from) return text_view::npos;
  void const* at = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<char const*>(at) - text.data()) : text_view::npos;
}

bool is_header_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

text_view trim_view(text_view v, bool line_breaks) {
  auto blank = [line_breaks](char c) {
    return c == ' ' || c == '\t' || (line_breaks && (c == '\r' || c == '\n'));
  };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

bool equal_nocase(text_view a, char const* b) {
  size_t const n = strlen(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// Where the part's header block ends: the offset of its empty line and
// the offset of the content behind it; header_end npos when it has none.
struct header_split {
  size_t header_end = text_view::npos;
  size_t content_start = 0;
};

header_split split_head(text_view part) {
  header_split best;
  // Each marker is looked for only before the earliest one found so far,
  // so that an upload's content is not scanned three times.
  for (text_view const marker : {text_view("\r\n\r\n"), text_view("\r\r"), text_view("\n\n")}) {
    text_view const before =
        best.header_end == text_view::npos ? part : part.substr(0, best.header_end + 1);
    size_t const at = find_bytes(before, marker, 0);
    if (at != text_view::npos && (best.header_end == text_view::npos || at < best.header_end)) {
      best.header_end = at;
      best.content_start = at + marker.size();
    }
  }
  return best;
}

// The value of the header line of that name (case-insensitive), trimmed.
text_view header_value(text_view head, char const* name) {
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find('\n', at);
    if (end == text_view::npos) end = head.size();
    text_view const line = head.substr(at, end - at);
    size_t const colon = line.find(':');
    if (colon != text_view::npos && equal_nocase(trim_view(line.substr(0, colon), true), name)) {
      return trim_view(line.substr(colon + 1), true);
    }
    at = end + 1;
  }
  return {};
}

// The disposition's parameters: "name" and whether "filename" is there.
// Semicolons inside double quotes do not separate; enclosing quotes go.
struct disposition {
  text_view name;
  bool file = false;
};

disposition read_disposition(text_view value) {
  disposition d;
  bool first = true;
  size_t at = 0;
  while (at <= value.size()) {
    size_t end = at;
    bool quoted = false;
    while (end < value.size() && (quoted || value[end] != ';')) {
      if (value[end] == '"') quoted = !quoted;
      end++;
    }
    text_view const word = trim_view(value.substr(at, end - at), true);
    at = end + 1;
    if (first) {  // the disposition type itself
      first = false;
      continue;
    }
    size_t const equals = word.find('=');
    text_view const key = trim_view(word.substr(0, equals), true);
    text_view parameter =
        equals == text_view::npos ? text_view() : trim_view(word.substr(equals + 1), true);
    if (parameter.size() >= 2 && parameter.front() == '"' && parameter.back() == '"') {
      parameter = parameter.substr(1, parameter.size() - 2);
    }
    if (equal_nocase(key, "name")) {
      d.name = parameter;
    } else if (equal_nocase(key, "filename") || equal_nocase(key, "filename*")) {
      d.file = true;
    }
  }
  return d;
}

void store_part(std::map<str, str>& fields, text_view part, int domain) {
  size_t start = 0;
  while (start < part.size() && (part[start] == 0 || is_header_blank(part[start]))) start++;
  part.remove_prefix(start);
  header_split const split = split_head(part);
  text_view head;
  text_view content;
  if (split.header_end != text_view::npos) {
    head = part.substr(0, split.header_end);
    content = part.substr(split.content_start);
  }
  disposition const d = read_disposition(header_value(head, "Content-Disposition"));
  str const name(d.name.data(), static_cast<int>(d.name.size()));
  text_view value = content;
  if (!d.file) {
    value = trim_view(content, false);
    if (value.size() != content.size()) {
      log_line_domain(log_webserver, 6, domain,
                      str_format("Removing %d bytes of whitespace in field \"%s\"",
                                 str::arg_int(static_cast<int>(content.size() - value.size())),
                                 str::arg_str(name)));
    }
  }
  str const text(value.data(), static_cast<int>(value.size()));
  int const n = name.length();
  if (n >= 2 && name[n - 2] == '[' && name[n - 1] == ']') {
    str& list = fields[name.leftstr(n - 2)];
    list += ' ';
    list += text;
  } else {
    fields[name] = text;
  }
}

}  // namespace

bool split_multipart(str const& body_text, str const& boundary_text, std::map<str, str>& fields,
                     int domain) {
  text_view const body = body_text.view();
  std::string const boundary(boundary_text.view());
  std::string const closing = "\r\n--" + boundary + "--";
  size_t const end = boundary.empty() ? text_view::npos : find_bytes(body, closing, 0);
  if (end == text_view::npos) {
    log_line_domain(log_webserver, 3, domain,
                    str_format("multipart/form-data: Could not find end %s in body",
                               str::arg_str(boundary_text)));
    return false;
  }
  text_view text = body.substr(0, end);
  std::string const opening = "--" + boundary;
  size_t const first = find_bytes(text, opening, 0);
  if (first == text_view::npos) return true;  // a preamble alone holds no part
  size_t const skip = first + opening.size() + 2;
  text = skip >= text.size() ? text_view() : text.substr(skip);
  std::string const delimiter = "\r\n--" + boundary;
  while (!text.empty()) {
    size_t const next = find_bytes(text, delimiter, 0);
    if (next == text_view::npos) {
      store_part(fields, text, domain);
      break;
    }
    store_part(fields, text.substr(0, next), domain);
    text.remove_prefix(next + delimiter.size());
  }
  return true;
}

void parse_multipart(http_request& request, str const& path, str const& body,
                     str const& boundary) {
  if (!split_multipart(body, boundary, request.parameters, request.domain)) {
    send_error_page(request, str("400 Bad Request"), str("Bad Request"),
                    str("The form data ended before its closing boundary."));
    return;
  }
  post_file(request, path);
}

}  // namespace vantrel
