// The first log-in of the system administrator without a password.
#include "web/server/first_login.h"

#include <unistd.h>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "web/server/dispatcher.h"

namespace vantrel {

namespace {

constexpr int one_time_length = 16;

bool is_one_time_text(str const& text) {
  if (text.length() != one_time_length) return false;
  for (int i = 0; i < text.length(); i++) {
    char const c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The stored one-time password, empty when there is none (or the file was
// changed into anything else).
str stored_one_time_password() {
  return load_file(str(first_password_file), 1).trim(str(" \t\r\n"));
}

// Compares without stopping at the first difference.
bool same_secret(str const& a, str const& b) {
  if (a.length() != b.length()) return false;
  int differ = 0;
  for (int i = 0; i < a.length(); i++) differ |= a[i] ^ b[i];
  return differ == 0;
}

void write_console(str const& text) {
  // The console only: never the log files or syslog.
  std::string_view const bytes = text.view();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t const n = ::write(2, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void prepare_first_login() {
  if (!ctrl_read_registry(setting::pw_pass).empty()) {
    first_password_set();
    return;
  }
  str password = stored_one_time_password();
  if (!is_one_time_text(password)) {
    password = random_string(one_time_length);
    if (!save_file(password + "\n", str(first_password_file))) {
      log_line(log_webserver, 0,
               str_format("Web Server: Could not write %S; the administrator can log in only from "
                          "this machine",
                          str::arg_cstr(first_password_file)));
      return;
    }
  }
  write_console(str_format(
      "The administrator \"%s\" has no password yet: log in from this machine with an empty "
      "password, or from elsewhere with the one-time password %s (kept in %S until it is used); "
      "then set a password.\n",
      str::arg_str(ctrl_read_registry(setting::pw_user)), str::arg_str(password),
      str::arg_cstr(first_password_file)));
}

void first_password_set() {
  if (file_exists(str(first_password_file))) remove_file(str(first_password_file), 1);
}

bool request_through_proxy(str const& head) {
  for (char const* name : {"Forwarded", "X-Forwarded-For", "X-Real-IP"}) {
    if (!request_header(head, str(name)).empty()) return true;
  }
  return false;
}

bool request_from_this_machine(http_request const& connection, str const& head) {
  if (request_through_proxy(head)) return false;
  str const adr = connection.connection.get_peer().adr;
  unsigned char const* b = adr.get_bytes();
  if (adr.length() == 4) return b[0] == 127;
  if (adr.length() != 16) return false;
  bool zeros = true;
  for (int i = 0; i < 10; i++) zeros = zeros && b[i] == 0;
  if (!zeros) return false;
  if (b[10] == 0 && b[11] == 0) {  // ::1
    for (int i = 12; i < 15; i++) {
      if (b[i] != 0) return false;
    }
    return b[15] == 1;
  }
  return b[10] == 0xff && b[11] == 0xff && b[12] == 127;  // ::ffff:127.x.y.z
}

bool first_login_password_opens(http_request const& connection, str const& head,
                                str const& password) {
  if (!ctrl_read_registry(setting::pw_pass).empty()) return false;
  if (password.empty()) return request_from_this_machine(connection, head);
  str const stored = stored_one_time_password();
  if (!is_one_time_text(stored) || !same_secret(stored, password)) return false;
  remove_file(str(first_password_file), 1);
  return true;
}

}  // namespace vantrel
