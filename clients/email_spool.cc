// The e-mail spool and the senders that fill it.
#include "clients/email_spool.h"

#include <sys/stat.h>

#include <cstdio>
#include <charconv>

#include "admin/directory/account_types.h"
#include "apps/voicemail/messages.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

mutex spool_mutex;
semaphore spool_semaphore;

namespace {

char const spool_folder[] = "spool";
char const spool_counter[] = "spool/index.txt";

void log_mail(int level, int domain, str const& message) {
  log_line_domain(log_email, level, domain, message);
}

// CR and LF become blanks: a value can never start a line of its own.
str one_line(str const& value) {
  if (!value.contains('\r') && !value.contains('\n')) return value;
  str out = value;
  for (int i = 0; i < out.length(); i++) {
    if (out[i] == '\r' || out[i] == '\n') out.set_char(i, ' ');
  }
  return out;
}

void ensure_spool_folder() {
  ::mkdir(spool_folder, 0700);
  ::chmod(spool_folder, 0700);
}

// The decimal counter text; 0 when missing or not a number.
int read_counter() {
  str const text = load_file(spool_counter, 1).trim(str_whitespace);
  int value = 0;
  char const* begin = text.c_str();
  char const* end = begin + text.length();
  auto const [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || value < 0) return 0;
  return value;
}

// The sender of a domain's mail: the system's with email_global, else the
// domain's own; normalized.
str sender_of(int domain) {
  if (ctrl_read_registry(setting::email_global) == "true") {
    return normalize_email_address(ctrl_read_registry(setting::email_from));
  }
  return normalize_email_address(tables::domains.get(domain, "email_from"));
}

void credentials_of(int domain, str& user, str& password) {
  if (ctrl_read_registry(setting::email_global) == "true") {
    user = ctrl_read_registry(setting::email_user);
    password = ctrl_read_registry(setting::email_pass);
  } else {
    user = tables::domains.get(domain, "email_user");
    password = tables::domains.get(domain, "email_pass");
  }
}

}  // namespace

str serialize_email(email const& message) {
  str out;
  if (!message.user.empty()) {
    out += "User: ";
    out += one_line(message.user);
    out += "\r\n";
  }
  if (message.domain != 0) out += str_format("Domain: %d\r\n", str::arg_int(message.domain));
  for (namepair const& h : message.headers) {
    out += one_line(h.name);
    out += ": ";
    out += one_line(h.value);
    out += "\r\n";
  }
  for (namepair const& r : message.recipients) {
    out += "A: ";
    out += one_line(r.name);
    out += ": ";
    out += one_line(r.value);
    out += "\r\n";
  }
  out += "\r\n";
  out += message.body;
  return out;
}

email email_from_spool_text(str const& text) {
  email out;
  int const n = text.length();
  int pos = 0;
  while (pos < n) {
    int end = pos;
    while (end < n && text[end] != '\n') end++;
    str const line = text.midstr(pos, end - pos).trim(str_whitespace);
    pos = end < n ? end + 1 : n;
    if (line.empty()) {
      out.body = text.midstr(pos);
      return out;
    }
    int const colon = line.find(str(":"));
    str key = colon < 0 ? line : line.leftstr(colon);
    int value_start = colon < 0 ? line.length() : colon + 1;
    while (value_start < line.length() && line[value_start] == ':') value_start++;
    str const value = line.midstr(value_start).trim(str_whitespace);
    if (key == "User") {
      out.user = value;
    } else if (key == "Password") {
      out.password = value;
    } else if (key == "Domain") {
      out.domain = value.is_number() ? value.to_int() : 0;
    } else if (key == "A") {
      int const split = value.find(str(":"));
      str const kind = split < 0 ? value : value.leftstr(split).trim(str_whitespace);
      str const address = split < 0 ? str() : value.midstr(split + 1).trim(str_whitespace);
      out.recipients.emplace_back(kind, address);
    } else if (!key.equal_nocase("bcc")) {
      out.headers.emplace_back(key, value);
    }
  }
  return out;
}

int prepare_spool() {
  mutex_guard guard(spool_mutex, "prepare_spool", __LINE__);
  ensure_spool_folder();
  int removed = 0;
  for (str const& name : split_list(list_directory(spool_folder), '\n')) {
    str const entry = name.trim(str_whitespace);
    // save_file's temporaries: ".<name>.tmp<pid>-<n>".
    if (entry.length() > 1 && entry[0] == '.' && entry.find(str(".tmp")) > 0) {
      remove_file(str(spool_folder) + "/" + entry, 1);
      removed++;
    }
  }
  if (removed > 0) {
    log_mail(4, 0, str_format("E-mail spool: removed %d unfinished files", str::arg_int(removed)));
  }
  return removed;
}

str next_spool_file() { return next_spool_file_except({}); }

str next_spool_file_except(std::set<str> const& skip) {
  str best;
  for (str const& name : split_list(list_directory(spool_folder), '\n')) {
    str const entry = name.trim(str_whitespace);
    if (entry.length() <= 4 || entry[0] == '.' || entry.rightstr(4) != ".msg") continue;
    str const path = str("spool/") + entry;
    if (skip.count(path)) continue;
    if (best.empty() || path < best) best = path;
  }
  return best;
}

str email_header_value(email const& message, str const& name) {
  for (namepair const& h : message.headers) {
    if (h.name.equal_nocase(name)) return h.value;
  }
  return str();
}

str new_message_id(email const& message, str const& unique) {
  str host = ctrl_read_registry(setting::email_domain).trim(str_whitespace);
  if (host.empty()) {
    str display, address;
    if (parse_email_address(email_header_value(message, "From"), display, address)) {
      int const at = address.find(str("@"));
      if (at >= 0) host = address.midstr(at + 1).trim(str_whitespace);
    }
  }
  // Only what an id may hold (RFC 5322 3.6.4, dot-atom-text).
  str clean;
  for (int i = 0; i < host.length(); i++) {
    int const c = host[i];
    bool const atext = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (atext) clean += static_cast<char>(c);
  }
  if (clean.empty()) clean = "localhost";
  return str_format("<%s@%s>", str::arg_str(unique), str::arg_str(clean));
}

int spool_email(email const& message, int attempt) {
  int serial = 0;
  {
    mutex_guard guard(spool_mutex, "spool_email", __LINE__);
    ensure_spool_folder();
    serial = read_counter() + 1;
    // The counter goes first: a crash between the two writes skips a serial
    // but never hands one out twice.
    if (!save_file(str_format("%d", str::arg_int(serial)), spool_counter)) {
      log_mail(2, message.domain, "E-mail lost: could not write the spool counter");
      return 0;
    }
    str const name = str_format("spool/%07d-%02d.msg", str::arg_int(serial), str::arg_int(attempt));
    email kept = message;
    if (email_header_value(kept, "Message-ID").empty()) {
      str const unique =
          str_format("%d.%s", str::arg_int(serial), str::arg_str(random_string(12)));
      kept.headers.emplace_back(str("Message-ID"), new_message_id(kept, unique));
    }
    if (!save_file(serialize_email(kept), name)) {
      log_mail(2, message.domain,
               str_format("E-mail lost: could not write %s", str::arg_str(name)));
      return 0;
    }
  }
  spool_semaphore.signal();
  return serial;
}

str spool_move(str const& path, int attempt) {
  int const serial = read_counter() + 1;
  if (!save_file(str_format("%d", str::arg_int(serial)), spool_counter)) {
    log_mail(2, 0, str_format("E-mail: could not write the spool counter for %s",
                              str::arg_str(path)));
    return str();
  }
  str const name =
      str_format("spool/%07d-%02d.msg", str::arg_int(serial), str::arg_int(attempt));
  if (::rename(path.c_str(), name.c_str()) != 0) {
    log_mail(2, 0, str_format("E-mail: could not move %s", str::arg_str(path)));
    return str();
  }
  return name;
}

int send_email(int domain, str const& from, str const& to, str const& user, str const&,
               str const& body, email_headers const& headers) {
  ctrl_run_mutex.must_own("send_email", __LINE__);
  if (from.empty() || to.empty()) {
    log_mail(8, domain, "Dont send email because To/From header is empty");
    return 0;
  }
  email message;
  message.user = user;
  message.domain = domain;
  message.body = body;
  message.headers = headers;
  email_set_header("From", from, message.headers, 1);
  email_set_header("To", to, message.headers, 1);
  std::vector<namepair> senders;
  for (namepair const& h : message.headers) {
    str const lower = h.name.to_lower();
    if (lower != "from" && lower != "to" && lower != "cc" && lower != "bcc") continue;
    // The value is parsed as it stands: normalizing first would drop the
    // quotes of a display name, and a "<" inside it would then be taken
    // for the address.
    str display, address;
    if (!parse_email_address(h.value, display, address)) continue;
    (lower == "from" ? senders : message.recipients).emplace_back(h.name, angle_address(address));
  }
  message.recipients.insert(message.recipients.begin(), senders.begin(), senders.end());
  return spool_email(message, 0) > 0 ? 1 : 0;
}

int send_email_to_address(int domain, str const& to, str const& body,
                          email_headers const& headers) {
  str const from = sender_of(domain);
  if (from.empty()) {
    log_mail(6, domain, "No valid source address for sending email to user");
    return 0;
  }
  str const target = normalize_email_address(to);
  if (target.empty()) {
    log_mail(8, domain, "No valid destination address for sending email to user");
    return 0;
  }
  str user, password;
  credentials_of(domain, user, password);
  return send_email(domain, from, target, user, password, body, headers);
}

int send_email_to_user(int account, str const& body, email_headers const& headers) {
  int const domain = account != 0 ? get_user_domain(account) : 0;
  if (account == 0 || domain == 0) {
    log_mail(5, domain, str_format("Cannot send Email to user %d", str::arg_int(account)));
    return 0;
  }
  str const from = sender_of(domain);
  if (from.empty()) {
    log_mail(6, domain, "No valid source address for sending email to user");
    return 0;
  }
  std::vector<str> const entries = split_list(get_extension_value(account, "email_address"), ';');
  if (entries.empty()) {
    log_mail(8, domain, "No valid destination address for sending email to user");
    return 0;
  }
  str user, password;
  credentials_of(domain, user, password);
  int result = 1;
  for (str const& entry : entries) {
    str display, address;
    if (!parse_email_address(normalize_email_address(entry), display, address)) continue;
    if (send_email(domain, from, format_email_address(display, address), user, password, body,
                   headers) != 1) {
      result = 0;
    }
  }
  return result;
}

void set_email_source(int domain, std::map<str, str>& variables) {
  str const text = domain == 0 ? ctrl_read_registry(setting::email_from) : sender_of(domain);
  str display, address;
  variables["email_source"] = parse_email_address(text, display, address) ? address : str();
}

void delete_message(int row) {
  if (row == 0) return;
  mutex_guard guard(ctrl_run_mutex, "delete_message", __LINE__);
  str const file = tables::messages.get(row, "filename");
  if (tables::messages.has_row(row)) tables::messages.delete_row(row);
  if (!file.empty()) check_references(file);
}

}  // namespace vantrel
