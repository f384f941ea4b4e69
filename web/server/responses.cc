// The HTTP answer writers and the streamed file's chunks.
#include "web/server/responses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "server/timezone.h"
#include "web/server/file_store.h"
#include "web/server/web_auth.h"

namespace vantrel {

namespace {

char const server_header[] = "Server: ZUZ/5.1.1 (PowerMac)\r\n";

// The version that starts a status line: the request's own; a connection
// whose request named none is answered as HTTP/1.1, so that the status line
// stays well formed.
str const& version_of(http_request const& connection) {
  static str const fallback("HTTP/1.1");
  return connection.version.empty() ? fallback : connection.version;
}

bool has_control_byte(str const& text) {
  for (int i = 0; i < text.length(); i++) {
    if (text[i] < 0x20 || text[i] == 0x7F) return true;
  }
  return false;
}

// Queues a piece without writing it yet (the server loop writes it).
void append_output(http_request& connection, str const& piece) {
  if (connection.secure && connection.tls) {
    connection.connection.append(connection.tls->write(piece));
  } else {
    connection.connection.append(piece);
  }
}

}  // namespace

str http_date_of(int64_t utc) {
  static char const* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static char const* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_date_struct const t = get_localtime3(utc, str("GMT"));
  return str_format("%S, %02d %S %d %02d:%02d:%02d GMT",
                    str::arg_cstr(days[((t.weekday % 7) + 7) % 7]), str::arg_int(t.day),
                    str::arg_cstr(months[((t.month - 1) % 12 + 12) % 12]), str::arg_int(t.year),
                    str::arg_int(t.hour), str::arg_int(t.minute), str::arg_int(t.second));
}

str http_date() { return http_date_of(static_cast<int64_t>(atimestamp::now().get_time())); }

namespace {

// The "Set-Cookie" lines of the connection's cookies, which are used up.
str cookie_lines(http_request& connection) {
  str lines;
  for (str const& cookie : connection.set_cookies) {
    lines += str_format("Set-Cookie: %s\r\n", str::arg_str(cookie));
  }
  connection.set_cookies.clear();
  return lines;
}

}  // namespace

void send_ok_response(http_request& connection, str const& content, str const& type,
                      str const& modified, int keep_alive) {
  str text = str_format("%s 200 Ok\r\nDate: %s\r\nContent-Length: %d\r\n",
                        str::arg_str(version_of(connection)), str::arg_str(http_date()),
                        str::arg_int(content.length()));
  text += server_header;
  if (keep_alive) text += "Connection: Keep-Alive\r\nKeep-Alive: timeout=15\r\n";
  if (modified.empty()) {
    text += "Cache-Control: no-cache\r\n";
  } else {
    text += str_format("Last-Modified: %s\r\nCache-Control: public\r\n", str::arg_str(modified));
  }
  if (!type.empty()) text += str_format("Content-Type: %s\r\n", str::arg_str(type));
  text += cookie_lines(connection);
  text += "\r\n";
  text += content;
  web_send(connection, text);
}

void send_ok_with_cookie(http_request& connection, str const& type, str const& extra_headers) {
  int length = 0;
  for (str const& part : connection.body_parts) length += part.length();
  // A page is read as its own type only: a text or XML answer cannot be
  // taken for a script.
  str header = str_format(
      "%s 200 Ok\r\nDate: %s\r\nContent-Type: %s\r\nCache-Control: no-cache\r\n"
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n",
      str::arg_str(version_of(connection)), str::arg_str(http_date()), str::arg_str(type));
  header += server_header;
  header += extra_headers;
  header += cookie_lines(connection);
  header += str_format("Content-Length: %d\r\n\r\n", str::arg_int(length));
  web_send(connection, header);
  for (str const& part : connection.body_parts) append_output(connection, part);
  connection.body_parts.clear();
}

int send_large_file(http_request& connection, str const& path, str const& type) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // A file still streaming on this connection is not finished behind the
  // new header; its descriptor goes.
  close_stream_file(connection);
  connection.stream_file = fd;
  struct stat st {};
  int64_t const size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  log_line_domain(log_webserver, 6, connection.domain,
                  str_format("HTTP Request %s", str::arg_str(path)));
  str header = str_format("%s 200 Ok\r\nDate: %s\r\nContent-Length: %s\r\n",
                          str::arg_str(version_of(connection)), str::arg_str(http_date()),
                          str::arg_str(str(std::to_string(size))));
  header += server_header;
  header += str_format("Content-Type: %s\r\n\r\n", str::arg_str(type));
  web_send(connection, header);
  return 1;
}

str next_file_chunk(http_request& connection) {
  if (connection.stream_file < 0) return str();
  char buffer[file_chunk_size];
  ssize_t const n = ::read(connection.stream_file, buffer, sizeof buffer);
  if (n <= 0) {
    close_stream_file(connection);
    return str();
  }
  return str(buffer, static_cast<int>(n));
}

void send_status_response(http_request& connection, int code, str const& reason,
                          str const& type, str const& body) {
  str text = str_format("%s %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n",
                        str::arg_str(version_of(connection)), str::arg_int(code),
                        str::arg_str(reason), str::arg_str(type), str::arg_int(body.length()));
  text += body;
  web_send(connection, text);
}

void send_error_page(http_request& connection, str const& status, str const& heading,
                     str const& detail) {
  str const page = str_format(
      "<html><head>\r\n<title>Error</title>\r\n</head><body>\r\n<h1>%s</h1>\r\n<b>%s</b>\r\n"
      "<p>Please ask your system administrator to check the log file.</p>\r\n"
      "</body></html>\r\n",
      str::arg_str(html_escape(heading)), str::arg_str(html_escape(detail)));
  str text = str_format(
      "%s %s\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\nCache-Control: no-store\r\n"
      "Content-Length: %d\r\n\r\n",
      str::arg_str(version_of(connection)), str::arg_str(status), str::arg_int(page.length()));
  text += page;
  web_send(connection, text);
}

void send_redirect(http_request& connection, str const& location) {
  slowdown(connection, 1);
  connection.skip_level = 0;
  // A line break in the location would end the header early and let the
  // rest of the text pose as headers of its own.
  str target = has_control_byte(location) ? str("/login.htm") : location;
  // A browser on the shipped pages stays on them.
  if (shipped_files_only::active() && target.leftstr(1) == "/" && target.leftstr(9) != "/shipped/")
    target = str("/shipped") + target;
  str const page = str_format(
      "<html><head>\r\n<title>Redirect</title>\r\n</head><body>\r\nIf you don't get redirected "
      "automatically, please click <a href=\"%s\">here</a>\r\n</body></html>\r\n",
      str::arg_str(html_attr_escape(target)));
  str text = str_format(
      "%s 302 Moved Temporarily\r\nLocation: %s\r\nContent-Type: text/html\r\n"
      "Cache-Control: no-cache\r\nCache-Control: no-store\r\n%sContent-Length: %d\r\n\r\n",
      str::arg_str(version_of(connection)), str::arg_str(target),
      str::arg_str(cookie_lines(connection)), str::arg_int(page.length()));
  text += page;
  web_send(connection, text);
}

void send_basic_challenge(http_request& connection, str const& realm) {
  authentication_result(rtimestamp::now(), connection.connection.get_peer().adr, false, 0,
                        str("http"), str());
  // The realm may come from a request parameter: a quote or backslash would
  // end the quoted value, a line break the header.
  str clean;
  for (int i = 0; i < realm.length(); i++) {
    int const c = realm[i];
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') continue;
    clean += static_cast<char>(c);
  }
  web_send(connection,
           str_format("%s 401 Unauthorized\r\nWww-Authenticate: Basic REALM=\"%s\"\r\n"
                      "Content-Type: text/plain\r\nContent-Length: 22\r\n\r\n"
                      "Unauthorized request\r\n",
                      str::arg_str(version_of(connection)), str::arg_str(clean)));
}

}  // namespace vantrel
