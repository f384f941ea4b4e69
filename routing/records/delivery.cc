// Delivery of call records: the destination list, the SOAP, JSON and e-mail
// forms, CSV file lines and $-format TCP lines.
#include "routing/records/delivery.h"

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/frame.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/xml.h"
#include "routing/records/activity.h"
#include "routing/records/internal/mail_part.h"
#include "routing/records/neighbours.h"
#include "routing/records/record_queue.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

constexpr int default_cdr_port = 12000;

int64_t delivery_seconds(str const& time_text) { return atimestamp::from_str(time_text).get_time(); }

str compact_time(str const& time_text, str const& zone) {
  return format_time_compact(delivery_seconds(time_text), zone);
}

str readable_time(str const& time_text, str const& zone) {
  if (time_text.empty()) return str();
  return format_time_readable(delivery_seconds(time_text), zone);
}

// Seconds from connect to end; 0 when never answered.
int connected_seconds(call_record const& r) {
  if (r.connect.empty()) return 0;
  return static_cast<int>(delivery_seconds(r.end) - delivery_seconds(r.connect));
}

str delivery_decimal(int n) { return str_format("%d", str::arg_int(n)); }

str or_zero(str const& seconds) { return seconds.empty() ? str("0") : seconds; }

// "<name>escaped value</name>".
void add_element(str& out, char const* name, str const& value) {
  out += str_format("<%S>%s</%S>", str::arg_cstr(name), str::arg_str(xml_escape(value)),
                    str::arg_cstr(name));
}

bool soap_logged(int domain, int level) {
  return log_enabled(log_soap, level) || (domain >= 1 && log_domain_enabled(log_soap, level, domain));
}

void post_record(call_record const& r, cdr_destination const& d, str const& body) {
  cdr_request how;
  if (!cdr_request_of(d, how)) return;
  if (soap_logged(r.domain, 9)) {
    log_line_domain(log_soap, 9, r.domain, str_format("SOAP: Store CDR in %s", str::arg_str(how.url)),
                    body);
  }
  keep_call_record(d, r.domain, body);
}

// A `$` value in a path: no folder separators, no control bytes.
str path_safe(str const& value) {
  str out;
  for (int i = 0; i < value.length(); ++i) {
    int const c = value[i];
    out += c == '/' || c < 0x20 || c == 0x7f ? '_' : static_cast<char>(c);
  }
  return out;
}

bool ends_with_record_file(str const& path) {
  if (path.length() < 4) return false;
  str const tail = path.rightstr(4);
  return tail == ".csv" || tail == ".txt";
}

// Below the working folder: relative, and no ".." component.
bool path_stays_below(str const& path) {
  if (path.empty() || path[0] == '/') return false;
  for (str const& part : split_list(path, '/')) {
    if (part == "..") return false;
  }
  return true;
}

void file_destination(call_record const& r, cdr_destination const& d) {
  str const path = cdr_file_path(d.address, r.domain);
  if (path.empty()) {
    if (log_enabled(log_app, 8) || (r.domain >= 1 && log_domain_enabled(log_app, 8, r.domain))) {
      log_line_domain(log_app, 8, r.domain, "CDR URL: File location is not configured properly");
    }
    return;
  }
  str const line = format_cdr_csv_line(r);
  if (line.empty()) return;
  (void)call_hook(records_admin_hook, &records_admin_hooks::append_cdr_line, path, line);
}

void stream_destination(call_record const& r, cdr_destination const& d) {
  str const format = ctrl_read_registry(setting::cdr_format);
  if (log_enabled(log_soap, 8)) {
    log_line(log_soap, 8, str_format("The cdr format string is %s", str::arg_str(format)));
  }
  str const line = expand_cdr_format(format, r);
  if (log_enabled(log_soap, 9)) {
    log_line(log_soap, 9, str_format("SOAP: send CDR to %s", str::arg_str(d.whole)), line);
  }
  keep_call_record(d, r.domain, line + "\r\n");
}

// The phase start as "YYYYMMDDhhmmss" in the system zone.
str phase_start_local(call_record const& r) {
  return format_time_compact(r.phase_start.to_int(), get_system_timezone());
}

// The value of a $-variable by its letter or name; `dated` is set for the
// date and time variables (they ignore the width).
str format_variable(call_record const& r, char letter, str const& name, bool& dated) {
  auto is = [&](char l, char const* n) { return name.empty() ? letter == l : name == n; };
  dated = false;
  if (is('$', "$")) {
    dated = true;  // no width
    return str("$");
  }
  if (name == "primary_call_id") return r.primary_call;
  if (is('i', "call_id")) return r.call_id;
  if (is('v', "call_type")) return r.type;
  if (is('m', "domain")) return get_domain_name(r.domain);
  if (is('l', "lang")) return r.language;
  if (is('f', "sip_from")) return r.from;
  if (is('t', "sip_to")) return r.to;
  if (is('F', "calling")) return cdr_party_text(r.domain, r.from, true);
  if (is('T', "called")) return cdr_party_text(r.domain, r.to, true);
  if (is('I', "ivr_user")) return r.account.empty() ? str() : get_user_address(r.account.to_int());
  if (is('x', "trunk")) return r.trunk.empty() ? str() : tables::trunks.get(r.trunk.to_int(), "name");
  if (is('y', "dest_trunk")) return str();
  if (is('R', "account")) {
    return r.local_account.empty() ? str() : get_user_address(r.local_account.to_int());
  }
  if (is('r', "redirect_dest")) return r.remote;
  if (is('S', "start_time")) return r.phase_start;
  if (is('C', "talk_duration")) return delivery_decimal(r.talk);
  if (is('A', "ring_duration")) return r.ring;
  if (is('E', "hold_duration")) return r.hold;
  if (is('W', "wait_duration")) return r.wait;
  if (is('M', "cmc")) return r.cmc;
  if (name == "record_location") return r.recordings;
  if (is('w', "start_date_time") || is('b', "date") || is('B', "time")) {
    dated = true;
    str const local = phase_start_local(r);
    if (is('b', "date")) return local.leftstr(8);
    if (is('B', "time")) return local.midstr(8);
    return local;
  }
  if (is('e', "extension")) return r.extension != 0 ? get_user_name(r.extension) : str();
  if (is('o', "direction")) return str(r.leg_direction == "in" ? "I" : "O");
  if (is('c', "remote_call_id")) {
    return cdr_party_text(r.domain, r.leg_direction == "in" ? r.from : r.to, false);
  }
  if (is('d', "duration")) return delivery_decimal(r.talk);
  if (is('s', "extn_duration")) return delivery_decimal(r.talk - r.hold.to_int());
  return str();
}

}  // namespace

std::vector<cdr_destination> cdr_destinations(int domain) {
  str list = domain != 0 ? tables::domains.get(domain, "cdr_adr") : str();
  if (list.trim(str(" \t")).empty()) list = ctrl_read_registry(setting::soap_cdr_adr);
  std::vector<cdr_destination> out;
  for (str const& item : split_list(list, ' ')) {
    cdr_destination d;
    d.whole = item;
    int const colon = item.find(":");
    d.scheme = (colon < 0 ? item : item.leftstr(colon)).to_lower();
    d.address = colon < 0 ? str() : item.midstr(colon + 1).trim_left('/');
    out.push_back(d);
  }
  return out;
}

bool cdr_request_of(cdr_destination const& d, cdr_request& out) {
  out = cdr_request();
  str const& s = d.scheme;
  if (s == "cdr") {
    std::vector<str> const fields = split_list(d.whole, ':');
    str const host = fields.size() > 1 ? fields[1] : str();
    int port = fields.size() > 2 ? fields[2].to_int() : 0;
    if (port < 1) port = default_cdr_port;
    out.plain = 1;
    out.host = str_format("%s:%d", str::arg_str(host), str::arg_int(port));
    out.url = d.whole;
    return true;
  }
  bool const soap = s == "http" || s == "soap" || s == "https" || s == "soaps";
  bool const json = s == "json" || s == "jsons";
  if (!soap && !json) return false;
  bool const secure = s == "https" || s == "soaps" || s == "jsons";
  out.url = str(secure ? "https://" : "http://") + d.address;
  split_url(out.url, out.scheme, out.host, out.path);
  out.headers = soap ? str("SOAPAction: Trunk-CDR\r\nContent-Type: text/xml\r\n")
                     : str("Content-Type: application/json\r\n");
  return true;
}

void deliver_call_record(call_record const& r) {
  for (cdr_destination const& d : cdr_destinations(r.domain)) {
    str const& s = d.scheme;
    if (s == "http" || s == "soap" || s == "https" || s == "soaps") {
      post_record(r, d, soap_cdr_envelope(r));
    } else if (s == "json" || s == "jsons") {
      post_record(r, d, json_cdr_text(r));
    } else if (s == "mailto") {
      email_trunk_cdr(r, d.address);
    } else if (s == "file") {
      file_destination(r, d);
    } else if (s == "cdr") {
      stream_destination(r, d);
    }
  }
}

str cdr_hhmmss(int seconds) {
  return str_format("%d:%02d:%02d", str::arg_int(seconds / 3600), str::arg_int(seconds / 60 % 60),
                    str::arg_int(seconds % 60));
}

str soap_cdr_envelope(call_record const& r) {
  str const zone = get_domain_timezone(r.domain);
  str b("<sns:CDR>");
  add_element(b, "PrimaryCallID", r.primary_call);
  add_element(b, "CallID", r.call_id);
  add_element(b, "From", r.from);
  add_element(b, "To", r.to);
  add_element(b, "Direction", r.direction);
  add_element(b, "Type", r.type);
  if (!r.account.empty()) add_element(b, "AccountNumber", get_user_address(r.account.to_int()));
  add_element(b, "RemoteParty", r.remote);
  add_element(b, "LocalParty", r.local);
  add_element(b, "TrunkName", r.trunk_name);
  add_element(b, "TrunkID", r.trunk);
  if (!r.cost.empty()) add_element(b, "Cost", r.cost);
  if (!r.cmc.empty()) add_element(b, "CMC", r.cmc);
  add_element(b, "Domain", get_domain_name(r.domain));
  add_element(b, "LocalTime", compact_time(r.start, zone));
  add_element(b, "TimeStart", compact_time(r.start, str()));
  if (!r.ring.empty()) add_element(b, "RingDuration", r.ring);
  if (!r.hold.empty()) add_element(b, "HoldDuration", r.hold);
  if (r.extension != 0) add_element(b, "Extension", get_user_address(r.extension));
  if (!r.connect.empty()) {
    int const talk = connected_seconds(r);
    add_element(b, "TimeConnected", compact_time(r.connect, str()));
    add_element(b, "DurationHHMMSS", cdr_hhmmss(talk));
    add_element(b, "Duration", delivery_decimal(talk));
  }
  add_element(b, "TimeEnd", compact_time(r.end, str()));
  if (!r.ip.empty()) add_element(b, "IPAdr", r.ip);
  if (!r.idle.empty()) add_element(b, "IdleDuration", r.idle);
  if (!r.recordings.empty()) add_element(b, "RecordLocation", r.recordings);
  if (!r.recording_users.empty()) add_element(b, "RecordUser", r.recording_users);
  if (!r.quality_report.empty()) add_element(b, "Quality", r.quality_report);
  b += "</sns:CDR>";
  return soap_envelope(b);
}

str json_cdr_text(call_record const& r) {
  str const zone = get_domain_timezone(r.domain);
  int const talk = connected_seconds(r);
  struct member {
    char const* name;
    str value;
  } const members[] = {
      {"System", ctrl_read_registry(setting::sys_name)},
      {"PrimaryCallID", r.primary_call},
      {"CallID", r.call_id},
      {"From", r.from},
      {"To", r.to},
      {"Direction", r.direction},
      {"RemoteParty", r.remote},
      {"LocalParty", r.local},
      {"TrunkName", r.trunk_name},
      {"TrunkID", r.trunk},
      {"Cost", r.cost},
      {"CMC", r.cmc},
      {"Domain", get_domain_name(r.domain)},
      {"TimeStart", readable_time(r.start, str())},
      {"TimeConnected", readable_time(r.connect, str())},
      {"TimeEnd", readable_time(r.end, str())},
      {"LocalTime", readable_time(r.start, zone)},
      {"DurationHHMMSS", cdr_hhmmss(talk)},
      {"Duration", delivery_decimal(talk)},
      {"RecordLocation", r.recordings},
      {"RecordUsers", r.recording_users},
      {"Type", r.type},
      {"Extension", r.extension != 0 ? get_user_name(r.extension) : str()},
      {"IdleDuration", r.idle},
      {"RingDuration", or_zero(r.ring)},
      {"HoldDuration", or_zero(r.hold)},
      {"IvrDuration", or_zero(r.wait)},
      {"AccountNumber", r.account.empty() ? str() : get_user_name(r.account.to_int())},
      {"IPAdr", r.ip},
      {"Quality", r.quality_report},
  };
  str out("{\"action\":\"call-data-record\"");
  for (member const& m : members) {
    out += str_format(",\r\n\"%S\":%j", str::arg_cstr(m.name), str::arg_str(m.value));
  }
  out += "}";
  return out;
}

void email_trunk_cdr(call_record const& r, str const& addresses) {
  str const zone = get_domain_timezone(r.domain);
  str text;
  if (r.mos < ctrl_read_registry(setting::mos_threshold).to_int()) text += "Alert: true\r\n";
  text += str_format(
      "From: %s\r\nTo: %s\r\nPrimary-CID: %s\r\nCall-ID: %s\r\nDirection: %s\r\nType: %s\r\n"
      "Remote: %s\r\nLocal: %s\r\nTrunkName: %s\r\nTrunkID: %s\r\nDomain: %s\r\nLocalTime: %s\r\n"
      "Start: %s\r\n",
      str::arg_str(r.from), str::arg_str(r.to), str::arg_str(r.primary_call),
      str::arg_str(r.call_id), str::arg_str(r.direction), str::arg_str(r.type),
      str::arg_str(r.remote), str::arg_str(r.local), str::arg_str(r.trunk_name),
      str::arg_str(r.trunk), str::arg_str(get_domain_name(r.domain)),
      str::arg_str(compact_time(r.start, zone)), str::arg_str(compact_time(r.start, str())));
  if (!r.connect.empty()) {
    int const talk = connected_seconds(r);
    text += str_format("Connect: %s\r\nDurationHHMMSS: %s\r\nDurationSec: %d\r\n",
                       str::arg_str(compact_time(r.connect, str())),
                       str::arg_str(cdr_hhmmss(talk)), str::arg_int(talk));
  }
  text += str_format("End: %s\r\n", str::arg_str(compact_time(r.end, str())));
  struct line {
    char const* name;
    str const& value;
  } const optional[] = {{"AccountNumber", r.account}, {"Cost", r.cost},
                        {"IPAdr", r.ip},              {"RecordLocation", r.recordings},
                        {"RecordUsers", r.recording_users}, {"CMC", r.cmc}};
  for (line const& l : optional) {
    if (!l.value.empty()) {
      text += str_format("%S: %s\r\n", str::arg_cstr(l.name), str::arg_str(l.value));
    }
  }
  str const boundary = record_mail_boundary();
  str body("This is a multi-part message in MIME format.\r\n\r\n");
  append_record_mail_part(body, boundary, "text/plain", text);
  append_record_mail_part(body, boundary, "text/plain", r.quality_report);
  body += str_format("--%s--\r\n", str::arg_str(boundary));
  call_hook(records_mail_hook, &records_mail_hooks::send_email_to_list, addresses,
            str_format("Trunk CDR for call with %s", str::arg_str(r.remote)), body,
            str_format("multipart/mixed;boundary=\"%s\"", str::arg_str(boundary)));
}

str expand_cdr_file_path(str const& path_template, int domain, str const& zone) {
  str out;
  str date;
  str rest = path_template;
  for (int mark = rest.find("$"); mark >= 0; mark = rest.find("$")) {
    out += rest.leftstr(mark);
    int const letter = mark + 1 < rest.length() ? rest[mark + 1] : 0;
    switch (letter) {
      case '$': out += "$"; break;
      case 'c': case 'C': out += "cdr"; break;
      case 'm': case 'M': out += path_safe(get_domain_name(domain)); break;
      case 'd': case 'D':
        fill_current_date(date, zone);
        out += date.word(0, ' ') + date.word(1, ' ') + date.word(2, ' ');
        break;
      case 'h': case 'H':
        fill_current_date(date, zone);
        out += date.word(3, ' ').word(0, ':');
        break;
      default: break;
    }
    rest = rest.midstr(mark + 2 <= rest.length() ? mark + 2 : rest.length());
  }
  return out + rest;
}

str cdr_file_path(str const& address, int domain) {
  str path = ends_with_record_file(address) ? address : ctrl_read_registry(setting::cdr_file_name);
  if (!path.empty() && !ends_with_record_file(path)) path += ".csv";
  path = expand_cdr_file_path(path, domain, get_domain_timezone(domain));
  return path_stays_below(path) ? path : str();
}

str format_cdr_csv_line(call_record const& r) {
  if (r.domain == 0) return str();
  str const separator_text = ctrl_read_registry(setting::cdr_field_seperator);
  char const separator = separator_text.empty() ? ',' : static_cast<char>(separator_text[0]);
  str const zone = get_domain_timezone(r.domain);
  auto display = [&](str const& party) {
    return call_hook(records_admin_hook, &records_admin_hooks::caller_display_text, party,
                     r.domain, str());
  };
  str const fields[] = {
      get_domain_name(r.domain),
      r.primary_call,
      r.call_id,
      display(r.from),
      display(r.to),
      r.direction,
      r.type,
      compact_time(r.start, zone),
      r.connect.empty() ? str() : compact_time(r.connect, zone),
      compact_time(r.end, zone),
      r.trunk_name,
      r.local,
      r.remote,
      r.recordings,
      r.cmc,
      r.ip,
      ctrl_read_registry(setting::cdr_call_quality_report) == "true" ? r.quality_report : str(),
      r.ivr_extension,
      r.account,
  };
  str line;
  bool first = true;
  for (str const& f : fields) {
    if (!first) line += separator_text.empty() ? str(",") : separator_text.leftstr(1);
    first = false;
    line += csv_quote(f, separator);
  }
  return line + "\r\n";
}

str pad_cdr_field(str const& text, int width) {
  if (width <= 0) return text;
  if (text.length() >= width) return text.rightstr(width);
  return str(' ', width - text.length()) + text;
}

str cdr_party_text(int domain, str const& text, bool with_host) {
  if (!text.empty()) {
    from_to_spec const party(text);
    str const user = party.addr_spec().get_user();
    if (!user.empty()) {
      if (!with_host) return user;
      return str_format("%s@%s", str::arg_str(user), str::arg_str(party.addr_spec().get_host()));
    }
  }
  str const anonymous = call_hook(records_admin_hook, &records_admin_hooks::anonymous_text, domain);
  return anonymous.empty() ? str("anonymous") : anonymous;
}

str expand_cdr_format(str const& format, call_record const& r) {
  str out;
  str rest = format;
  for (int mark = rest.find("$"); mark >= 0; mark = rest.find("$")) {
    out += rest.leftstr(mark);
    int at = mark + 1;
    int width = 0;
    while (at < rest.length() && rest[at] >= '0' && rest[at] <= '9') {
      width = width * 10 + (rest[at] - '0');
      ++at;
    }
    char letter = at < rest.length() ? static_cast<char>(rest[at]) : '\0';
    str name;
    if (letter == '(') {
      int const close = rest.midstr(at + 1).find(")");
      if (close < 0) {
        rest = rest.midstr(at + 1);
        continue;
      }
      name = rest.midstr(at + 1, close);
      at += close + 2;
      letter = '\0';
      if (name.empty()) {
        rest = rest.midstr(at);
        continue;
      }
    } else {
      at += at < rest.length() ? 1 : 0;
    }
    bool dated = false;
    str const value = format_variable(r, letter, name, dated);
    out += dated ? value : pad_cdr_field(value, width);
    rest = rest.midstr(at);
  }
  return out + rest;
}

}  // namespace vantrel
