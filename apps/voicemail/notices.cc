// The template e-mails of voice mail and the call trace.

#include "apps/voicemail/notices.h"

#include <set>

#include "apps/attendant/call_settings.h"
#include "apps/voicemail/event_notices.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/messages.h"
#include "call_control/calls.h"
#include "config/branding.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/json_escape.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "routing/outbound/number_forms.h"
#include "routing/records/call_records.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

using values_map = std::map<str, str>;

str const html_type = "text/html;charset=\"utf-8\"";
str const line_blanks = " \t\r\n";

str owner_setting(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

str display_text(str const& value, int domain) {
  return call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::caller_display_text, value,
                   domain, str());
}

str uri_user(str const& value) { return from_to_spec(value).addr_spec().get_user(); }

void add_source(int domain, values_map& values) {
  call_hook(clients_hook, &clients_hooks::set_email_source, domain, values);
  values["narrow"] = "true";
}

// A one-part HTML e-mail to every address of the account; 1 when queued.
int send_html_to_user(int account, str const& html, email_headers& headers) {
  email_set_header("Content-Type", html_type, headers, 1);
  email_set_header("Content-Transfer-Encoding", "base64", headers, 1);
  email_set_header("Subject", email_subject_from_title(html), headers, 0);
  return call_hook(clients_hook, &clients_hooks::send_email_to_user, account,
                   html_mail_body(html), headers);
}

// "delete", "read" or nothing, once the message has left by e-mail.
void apply_vmail_option(int message, str const& option, int queued) {
  if (!(option == "delete") && !(option == "read")) return;
  if (queued == 0) {
    log_line_domain(log_email, 4, get_user_domain(tables::messages.get(message, "user").to_int()),
                    str_format("Mailbox: message %d kept: no e-mail was queued for it",
                               str::arg_int(message)));
    return;
  }
  if (option == "delete") {
    remove_message(message);
  } else {
    tables::messages.set(message, "new", str("false"), true);
  }
}

// One attachment e-mail per address of the owner, each with its own row
// of type "email" that the spool replaces by the file; the number queued.
int send_attachment_mails(int owner, int message, str const& html, str const& content_type,
                          email_headers& headers) {
  table& messages = tables::messages;
  int const domain = get_user_domain(owner);
  str const file = messages.get(message, "filename");
  str name = file.word(1, '/');
  if (name.empty()) name = file;
  str const html_base64 = html_mail_body(html);
  email_set_header("Subject", email_subject_from_title(html), headers, 0);
  int queued = 0;
  for (str const& entry : split_list(owner_setting(owner, "email_address"), ';')) {
    str const address = entry.trim(line_blanks);
    if (address.empty()) continue;
    int const row = copy_message_record(owner, message, true);
    if (row == 0) continue;
    messages.set(row, "type", str("email"), true);
    str const boundary = mime_boundary();
    email_set_header("Content-Type",
                     str_format("multipart/mixed;boundary=\"%s\"", str::arg_str(boundary)),
                     headers, 1);
    queued += call_hook(clients_hook, &clients_hooks::send_email_to_address, domain, address,
                        attachment_mail_body(boundary, html_base64, content_type, name, row),
                        headers);
  }
  return queued;
}

// The values both message e-mails carry.
values_map message_values(int owner, int message) {
  table& messages = tables::messages;
  int const domain = get_user_domain(owner);
  str const from = messages.get(message, "from");
  values_map values;
  values["from"] = display_text(from, domain);
  values["to"] = get_display_name(owner);
  values["vmail_option"] = owner_setting(owner, "vmail_option");
  values["dest"] = uri_user(from);
  values["cid"] = messages.get(message, "callid");
  for (char const* code :
       {"code_return", "code_dndd", "code_dnde", "code_vmd", "code_vme", "code_clrvm"}) {
    values[str(code)] = tables::domains.get(domain, str(code));
  }
  values["user"] = decimal_text(owner);
  values["lang"] =
      call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_web_language, owner);
  add_source(domain, values);
  return values;
}

// The notices of one extension: name, display name and help text.
values_map extension_values(int account) {
  values_map values;
  values["extension"] = get_user_name(account);
  values["name"] = get_display_name(account);
  values["help"] = get_brand_text(setting::app_help);
  return values;
}

// The steps the user notices share after their values: SMS unless the
// choice is "email", the e-mail unless it is "sms"; 1 when an e-mail left.
int send_user_notice(int account, char const* template_name, values_map& values,
                     str const& choice) {
  int const domain = get_user_domain(account);
  add_source(domain, values);
  email_headers headers;
  str const html = render_mail_template(template_name, domain, values, headers);
  if (!(choice == "email")) send_sms_to_cell_phones(account, headers);
  if (choice == "sms") return 0;
  send_html_to_user(account, html, headers);
  return 1;
}

}  // namespace

str render_mail_template(char const* name, int domain, std::map<str, str>& values,
                         email_headers& headers) {
  str const text =
      call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::web_file, str(name), domain);
  return call_hook(clients_hook, &clients_hooks::render_email_template, text, values, str(name),
                   headers);
}

void call_cell_phones_mwi(int account) {
  if (owner_setting(account, "cell_mwi") != "true") return;
  int const domain = get_user_domain(account);
  str const from = get_user_from_header(account, str());
  int const timeout = ctrl_read_registry(setting::cellphone_timeout).to_int();
  for (int row : tables::cells.search("user", decimal_text(account), table_max_row_id, 0, false)) {
    str const number = tables::cells.get(row, "number");
    from_to_spec to;
    to.set_addr_spec(make_domain_uri(number, domain));
    call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::start_mwi_call, account, from,
              to.format(), number, timeout);
  }
}

str html_mail_body(str const& html) { return base64_encode(utf8_to_html_entities(html), 18); }

str attachment_mail_body(str const& boundary, str const& html_base64, str const& content_type,
                         str const& file_name, int row) {
  str out = "This is a multi-part message in MIME format.\r\n\r\n";
  mime_boundary_line(out, boundary);
  mime_header_line(out, "Content-Transfer-Encoding", "base64");
  mime_body_part(out, html_type, html_base64, true);
  mime_boundary_line(out, boundary);
  mime_header_line(out, "Content-Transfer-Encoding", "base64");
  mime_header_line(out, "Content-Disposition",
                   str_format("attachment;filename=\"%s\"", str::arg_str(file_name)));
  mime_body_part(out,
                 str_format("%s;name=\"%s\"", str::arg_str(content_type), str::arg_str(file_name)),
                 decimal_text(row), false);
  mime_final_boundary(out, boundary);
  return out;
}

void deliver_written_message(int message, bool lamp) {
  table& messages = tables::messages;
  if (!messages.has_row(message)) return;
  int const user = messages.get(message, "user").to_int();
  email_voicemail(message);
  if (lamp || !messages.has_row(message)) update_mwi_state(user);
  if (messages.has_row(message)) call_cell_phones_mwi(user);
}

void email_voicemail(int message) {
  table& messages = tables::messages;
  if (!messages.has_row(message)) return;
  int const owner = messages.get(message, "user").to_int();
  str const style = owner_setting(owner, "email_vmail");
  str const option = owner_setting(owner, "vmail_option");
  if (!(style == "attach") && !(style == "plain")) return;
  int const domain = get_user_domain(owner);
  values_map values = message_values(owner, message);
  values["duration"] = messages.get(message, "duration");
  values["vmail_style"] = style;
  values["dom-adr"] = tables::domains.get(domain, "name");
  values["dom-name"] = tables::domains.get(domain, "display");
  email_headers headers;
  str const html = render_mail_template("email_voicemail.htm", domain, values, headers);
  send_sms_to_cell_phones(owner, headers);
  int queued = 0;
  if (style == "attach") {
    queued = send_attachment_mails(owner, message, html, "audio/wav", headers);
  } else {
    queued = send_html_to_user(owner, html, headers);
  }
  apply_vmail_option(message, option, queued);
}

void email_fax(int pages, int message) {
  table& messages = tables::messages;
  if (!messages.has_row(message)) return;
  int const owner = messages.get(message, "user").to_int();
  str const option = owner_setting(owner, "vmail_option");
  int const domain = get_user_domain(owner);
  values_map values = message_values(owner, message);
  values["pages"] = decimal_text(pages);
  email_headers headers;
  str const html = render_mail_template("email_fax.htm", domain, values, headers);
  send_sms_to_cell_phones(owner, headers);
  int const queued = send_attachment_mails(owner, message, html, "application/pdf", headers);
  apply_vmail_option(message, option, queued);
}

void email_missed_call(int account, int call) {
  if (owner_setting(account, "email_address").empty()) return;
  str const choice = owner_setting(account, "email_missed");
  if (choice == "false") return;
  table& cobjs = tables::cobjs;
  int const domain = get_user_domain(account);
  values_map values;
  values["from"] = display_text(cobjs.get(call, "from"), domain);
  values["to"] = display_text(cobjs.get(call, "to"), domain);
  values["dest"] = uri_user(cobjs.get(call, "from"));
  str const start = cobjs.get(call, "ss");
  if (!start.empty()) {
    str const date = format_date(static_cast<int64_t>(atimestamp::from_str(start).get_time()),
                                 get_user_timezone(account));
    values["start"] = date.leftstr(date.length() - 1).trim(line_blanks);
  }
  values["user"] = decimal_text(account);
  values["ext"] = get_user_address(account);
  values["lang"] =
      call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_web_language, account);
  add_source(domain, values);
  email_headers headers;
  str const html = render_mail_template("email_missed.htm", domain, values, headers);
  if (!(choice == "email")) send_sms_to_cell_phones(account, headers);
  if (choice == "sms") return;
  str images = values["images"].trim(line_blanks);
  if (images.empty()) {
    send_html_to_user(account, html, headers);
    return;
  }
  str const boundary = mime_boundary();
  str body = "This is a multi-part message in MIME format.\r\n";
  mime_boundary_line(body, boundary);
  mime_header_line(body, "Content-Transfer-Encoding", "base64");
  mime_body_part(body, html_type, html_mail_body(html), true);
  while (!images.empty()) {
    str const name = images.word(0, ' ');
    images = images.words_from(1, ' ').trim(line_blanks);
    if (name.empty()) continue;
    mime_boundary_line(body, boundary);
    mime_header_line(body, "Content-Transfer-Encoding", "base64");
    mime_header_line(body, "Content-Id", str_format("<%s>", str::arg_str(name)));
    mime_body_part(body, "image/png", base64_encode(server_get_file(name), 18), true);
  }
  mime_final_boundary(body, boundary);
  email_set_header("Content-Type",
                   str_format("multipart/related;boundary=\"%s\"", str::arg_str(boundary)),
                   headers, 1);
  email_set_header("Subject", email_subject_from_title(html), headers, 0);
  call_hook(clients_hook, &clients_hooks::send_email_to_user, account, body, headers);
}

int last_call_record(int account) {
  std::set<int> const found = tables::cdre.search("u", decimal_text(account), 1, 0, true);
  return found.empty() ? 0 : *found.begin();
}

int email_last_call_record(int account) {
  int const row = last_call_record(account);
  if (row == 0) return 0;
  email_extension_cdr(row);
  return 1;
}

void email_welcome(int account) {
  if (owner_setting(account, "email_address").empty()) return;
  int const domain = get_user_domain(account);
  values_map values = extension_values(account);
  values["domain"] = get_domain_name(domain);
  values["lang"] =
      call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_web_language, account);
  values["password"] = owner_setting(account, "web_pass");
  values["link"] = call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::click_root);
  for (char const* page : {"getting_start_link", "pbx_uguide_link", "pw_pin_change_link"}) {
    values[str(page)] =
        call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::help_link, str(page));
  }
  send_user_notice(account, "email_welcome.htm", values, str());
}

void email_black_call(int account, int, str const& number) {
  if (owner_setting(account, "email_address").empty()) return;
  str const choice = owner_setting(account, "email_black_call");
  if (choice == "false") return;
  values_map values = extension_values(account);
  values["num"] = number;
  if (send_user_notice(account, "email_black_call.htm", values, choice) == 0) return;
  log_line_domain(log_email, 8, get_user_domain(account),
                  str_format("Sent call dropped due to blacklisted number email for extension %s",
                             str::arg_str(values["extension"])));
}

void email_mailbox_full(int account, int, int count) {
  if (owner_setting(account, "email_address").empty()) return;
  str const choice = owner_setting(account, "email_mb_full");
  if (choice == "false") return;
  values_map values = extension_values(account);
  values["num"] = decimal_text(count);
  if (send_user_notice(account, "email_mb_full.htm", values, choice) == 0) return;
  log_line_domain(log_email, 8, get_user_domain(account),
                  str_format("Sent mailbox full email for extension %s",
                             str::arg_str(values["extension"])));
}

void email_domain_black_call(int, str const& number, int domain) {
  str const addresses = tables::domains.get(domain, "email_cdr");
  if (addresses.empty()) return;
  if (tables::domains.get(domain, "email_dom_black_call") == "false") return;
  values_map values;
  values["domain"] = tables::domains.get(domain, "display");
  values["help"] = get_brand_text(setting::app_help);
  values["num"] = number;
  add_source(domain, values);
  email_headers headers;
  str const html = render_mail_template("email_dom_black_call.htm", domain, values, headers);
  email_set_header("Content-Type", html_type, headers, 1);
  email_set_header("Content-Transfer-Encoding", "base64", headers, 1);
  email_set_header("Subject", email_subject_from_title(html), headers, 0);
  str const body = html_mail_body(html);
  for (str const& entry : split_list(addresses, ';')) {
    str const address = entry.trim(line_blanks);
    if (address.empty()) continue;
    call_hook(clients_hook, &clients_hooks::send_email_to_address, domain, address, body, headers);
  }
  log_line_domain(log_email, 8, domain,
                  str_format("Sent call dropped due to blacklisted number email for domain %s",
                             str::arg_str(values["domain"])));
}

namespace {

str quoted_json(str const& text) {
  return str_format("\"%s\"", str::arg_str(json_escape(text)));
}

void ignore_reply(str const&, str const&, str const&, int, str const&,
                  std::vector<namepair> const&) {}

// The registrations part of the status: the table rows and the JSON
// objects of the bindings still running (or without end), and the count of
// every binding the table returns.
struct registration_lists {
  int count = 0;
  str rows;
  str objects;
};

registration_lists listed_registrations(int account) {
  registration_lists out;
  table& regs = tables::registrations;
  rtimestamp const now = rtimestamp::now();
  for (int row : get_user_registrations(account, str())) {
    out.count++;
    str const date = regs.get(row, "date");
    int const left = date.empty() ? 0 : rtimestamp_diff_s(rtimestamp::from_hex(date), now);
    if (!regs.get(row, "event").empty() || (!date.empty() && left <= 0)) continue;
    str const address = html_escape(regs.get(row, "adr"));
    str const agent = html_escape(regs.get(row, "user_agent"));
    out.rows += str_format("<tr><td>%s</td><td>%s</td><td>%d</td></tr>\r\n",
                           str::arg_str(address), str::arg_str(agent), str::arg_int(left));
    if (!out.objects.empty()) out.objects += ",\r\n";
    out.objects += str_format("{ \"contact\": %s, \"address\": %s, \"ua\": %s }",
                              str::arg_str(quoted_json(html_escape(regs.get(row, "contact")))),
                              str::arg_str(quoted_json(address)), str::arg_str(quoted_json(agent)));
  }
  return out;
}

str extension_status_json(int account, int domain, values_map& values, str const& objects) {
  str out = "{\r\n\"action\": \"extension-status\",\r\n";
  out += str_format("\"user\": %s,\r\n\"domain\": %s,\r\n",
                    str::arg_str(quoted_json(values["name"])),
                    str::arg_str(quoted_json(get_domain_name(domain))));
  for (char const* key : {"dnd", "cfr", "cfa", "cfd", "cfb", "cfn", "mb_timeout", "cfn_timeout",
                          "call_redial", "call_return", "registrations", "messages"}) {
    out += str_format("\"%s\": %s,\r\n", str::arg_str(str(key)),
                      str::arg_str(quoted_json(values[str(key)])));
  }
  // The account's id goes under "user" a second time, after its name.
  out += str_format("\"user\": %s,\r\n\"lang\": %s,\r\n\"regtable\": [ %s ]\r\n}\r\n",
                    str::arg_str(quoted_json(decimal_text(account))),
                    str::arg_str(quoted_json(values["lang"])), str::arg_str(objects));
  return out;
}

}  // namespace

void send_extension_status(int account, int with_email) {
  int const domain = get_user_domain(account);
  call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::push_user_state, account, domain);
  str const status = owner_setting(account, "email_status");
  // A text message needs the gateway and a cell phone of the owner; without
  // them (most extensions) nothing is rendered for it, which matters on
  // every registration change.
  bool const sms = !(status == "false") && !(status == "email") &&
                   !sms_gateway_url(domain).empty() &&
                   tables::cells.find_first("user", decimal_text(account)) != 0;
  bool const email =
      with_email && !owner_setting(account, "email_address").empty() && !(status == "false");
  str const url = ctrl_read_registry(setting::extension_status_url);
  if (!sms && !email && url.empty()) return;
  mailbox_counts counts;
  (void)list_mailbox_messages(account, counts);
  values_map values;
  values["name"] = get_user_name(account);
  for (char const* key : {"dnd", "cfr", "cfa", "cfd", "cfb", "cfn", "call_redial", "call_return"}) {
    values[str(key)] = owner_setting(account, key);
  }
  values["mb_timeout"] = mailbox_enabled(account) ? decimal_text(mailbox_timeout(account)) : str();
  values["cfn_timeout"] = decimal_text(cfn_timeout(account));
  registration_lists const regs = listed_registrations(account);
  values["registrations"] = decimal_text(regs.count);
  values["messages"] = str_format("%d/%d", str::arg_int(counts.new_messages),
                                  str::arg_int(counts.heard));
  values["user"] = decimal_text(account);
  values["lang"] =
      call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_web_language, account);
  values["regtable"] = regs.rows;
  if (sms || email) {
    values_map mail_values = values;
    (void)send_user_notice(account, "email_extstatus.htm", mail_values,
                           str(sms && email ? "" : (sms ? "sms" : "email")));
  }
  if (url.empty()) return;
  str scheme, host, path;
  split_url(url, scheme, host, path);
  call_hook(clients_hook, &clients_hooks::http_client_request, domain, str(), scheme, host, path,
            str("POST"), extension_status_json(account, domain, values, regs.objects),
            str("Content-Type: application/json\r\n"), &ignore_reply);
}

}  // namespace vantrel
