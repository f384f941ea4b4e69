#include "apps/voicemail/file_written.h"

#include <vector>

#include "apps/voicemail/event_notices.h"
#include "apps/voicemail/mwi.h"
#include "apps/voicemail/notices.h"
#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/frame.h"
#include "foundation/email_text.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "foundation/xml.h"
#include "media/files/wav.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

void mailbox_file_reply(str const&, str const&, str const&, int code, str const& body,
                        std::vector<namepair> const&) {
  web_callback(code, body);
}

str seconds_since(str const& start) {
  return decimal_text(atimestamp_diff_s(call_time_now(), atimestamp::from_str(start)));
}

// A finished comment goes in front of its message; a recording ordered for
// a domain is reported. Files of neither kind are ignored.
void comment_or_recording(str const& file) {
  table& messages = tables::messages;
  int const commented = messages.find("comment", file);
  if (commented != 0) {
    (void)join_wav_files(messages.get(commented, "filename"), file,
                         messages.get(commented, "filename"));
    remove_file(file, 1);
    messages.set(commented, "comment", str(), true);
  }
  table& wipers = tables::wipers;
  int const row = wipers.find("name", file);
  if (row == 0 || !(wipers.get(row, "context") == "record")) return;
  int const domain = wipers.get(row, "domain").to_int();
  str const call_id = wipers.get(row, "info");
  wipers.delete_row(row);
  post_mailbox_file(domain, call_id, file, "record");
  send_event_notification(
      domain, setting::email_new_recording, "Recording available",
      str_format("The call with the Call-ID %s has been recorded. The file was written to %s.\r\n",
                 str::arg_str(call_id), str::arg_str(file)),
      str());
}

// One row naming the file: available, its waiting e-mail, then by type.
// True when the collector is to hear of the file for this row.
bool complete_row(int row, str const& message) {
  table& messages = tables::messages;
  messages.set(row, "avail", str("true"));
  str const when = messages.get(row, "when");
  if (when == "send" || when == "deliver") {
    messages.set(row, "when", str(), true);
    if (when == "deliver") {
      deliver_written_message(row, false);
    } else {
      email_voicemail(row);
    }
    if (!messages.has_row(row)) return true;
  }
  str const type = messages.get(row, "type");
  if (type == "rec") {
    messages.set(row, "new", str("false"));
    messages.set(row, "duration", seconds_since(messages.get(row, "start")), true);
    if (ctrl_read_registry(setting::send_recording) == "true") email_voicemail(row);
  } else if (type == "msg") {
    messages.set(row, "duration", seconds_since(messages.get(row, "start")), true);
  } else if (type == "fax") {
    messages.write_row(row, true);
    email_fax(message.to_int(), row);
  } else if (type == "page") {
    messages.set(row, "duration", seconds_since(messages.get(row, "start")));
    messages.set(row, "new", str("to_be_played"), true);
    call_hook(call_group_hook, &call_group_hooks::hoot_play_next,
              messages.get(row, "user").to_int(), 0);
    return false;
  } else {
    messages.write_row(row, true);
  }
  return true;
}

}  // namespace

void post_mailbox_file(int domain, str const& call_id, str const& file, str const& purpose) {
  str const url = ctrl_read_registry(setting::soap_mailbox_file);
  if (url.empty()) return;
  str const body = soap_envelope(str_format(
      "<sns:MailboxFile><CallID>%s</CallID><File>%s</File><Purpose>%s</Purpose></sns:MailboxFile>",
      str::arg_str(xml_escape(call_id)), str::arg_str(xml_escape(file)),
      str::arg_str(xml_escape(purpose))));
  log_line(log_soap, 9, str_format("SOAP: File written %s", str::arg_str(url)), body);
  str scheme, host, path;
  split_url(url, scheme, host, path);
  call_hook(clients_hook, &clients_hooks::http_client_request, domain, str(), scheme, host, path,
            str("POST"), body, str("SOAPAction: MailboxFile\r\nContent-Type: text/xml\r\n"),
            &mailbox_file_reply);
}

void handle_file_written(str const& message, str const& file) {
  table& messages = tables::messages;
  std::vector<int> rows;
  for (int row = messages.find("filename", file); row != 0; row = messages.next_same(row, "filename")) {
    rows.push_back(row);
  }
  if (rows.empty()) {
    comment_or_recording(file);
    return;
  }
  int const first = rows.front();
  int const domain = get_user_domain(messages.get(first, "user").to_int());
  str const call_id = messages.get(first, "callid");
  bool report = false;
  for (int row : rows) {
    if (messages.has_row(row) && complete_row(row, message)) report = true;
  }
  if (report) post_mailbox_file(domain, call_id, file, "mailbox");
}

}  // namespace vantrel
