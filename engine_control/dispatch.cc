// The message tables and the walk of a text through its Body elements.
#include "engine_control/dispatch.h"

#include <string_view>
#include <unordered_map>

#include "engine_control/browser_phone.h"
#include "engine_control/dialog_events.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/frame.h"
#include "engine_control/instant_messages.h"
#include "engine_control/lookup_index.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "engine_control/registration.h"
#include "engine_control/security.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

struct table_row {
  char const* name;
  soap_reader reader;
};

// Rows in the order of soap_request_id; the readers of this library are
// filled in, the others are registered by their owners.
table_row request_table[soap_request_count] = {
    {"SetRegisterPolicy", SetRegisterPolicy},
    {"RegisterResponse", soap_register_response},
    {"Invite", nullptr},
    {"SetDialogTimeout", nullptr},
    {"ClearDialogTimeout", nullptr},
    {"SetDialogPolicy", nullptr},
    {"SetDialogState", nullptr},
    {"StartDialog", nullptr},
    {"SetCodecs", nullptr},
    {"SendReinvite", nullptr},
    {"SetDialogCID", nullptr},
    {"SetListener", nullptr},
    {"SetupTrunk", nullptr},
    {"RefreshTrunkRegistration", nullptr},
    {"DeleteTrunk", nullptr},
    {"ReregisterTrunk", nullptr},
    {"SetDialogCredentials", nullptr},
    {"SendNotify", nullptr},
    {"SendNotifyTalk", nullptr},
    {"SendNotifyDialog", nullptr},
    {"DeleteFile", nullptr},
    {"DeleteCallPort", nullptr},
    {"FaxDetection", nullptr},
    {"CallMute", nullptr},
    {"ConfMute", nullptr},
    {"PlayConferenceAnnoucement", nullptr},
    {"StartT38", nullptr},
    {"ReplicateDomains", nullptr},
    {"SetRecording", nullptr},
    {"SetMuteRecording", nullptr},
    {"ChangeRecordFilename", nullptr},
    {"SetPlayfile", nullptr},
    {"SetPlaybackSpeed", nullptr},
    {"SetMohFile", nullptr},
    {"ChangeRTPDest", nullptr},
    {"ClearRTPDest", nullptr},
    {"ConnectCalls", nullptr},
    {"Reset", nullptr},
    {"SendMessage", soap_send_message},
    {"SetPassword", soap_set_password},
    {"MoveIVR", nullptr},
    {"SendAOC", nullptr},
    {"LyncUpdate", nullptr},
    {"SendPassword", nullptr},
    {"SendRefer", nullptr},
};

table_row event_table[soap_event_count] = {
    {"RRU", soap_rru},
    {"RegisterRequest", soap_register_request},
    {"GetRegisterPolicy", soap_get_register_policy},
    {"RegisterExpires", soap_register_expires},
    {"SipResponse", soap_sip_response},
    {"BlackListAdr", soap_black_list_adr},
    {"GetDialogPolicy", soap_get_dialog_policy},
    {"GetDialogState", soap_get_dialog_state},
    {"DialogResponse", soap_dialog_response},
    {"DialogHangup", soap_dialog_hangup},
    {"DialogEOF", soap_dialog_eof},
    {"DialogDTMF", soap_dialog_dtmf},
    {"DialogEND", soap_dialog_end},
    {"DialogTimoutReport", soap_dialog_timout_report},
    {"DialogHold", soap_dialog_hold},
    {"DialogRec", soap_dialog_rec},
    {"CMC", soap_cmc},
    {"DialogRefer", soap_dialog_refer},
    {"TrunkStatus", nullptr},
    {"AdminEmail", soap_admin_email},
    {"UpdateCID", soap_update_cid},
    {"FileWritten", soap_file_written},
    {"Message", soap_message},
    {"ReportRejectedCertificate", soap_report_rejected_certificate},
    {"RtpSendCodec", soap_rtp_send_codec},
};

using name_index = std::unordered_map<std::string_view, int>;

name_index build_index(table_row const* rows, int count) {
  name_index index;
  for (int i = 0; i < count; ++i) index.emplace(rows[i].name, i);
  return index;
}

// Row of a message name in its table; -1 for a name the side does not know.
int find_row(name_index const& index, std::string_view name) {
  auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

void call_reader(table_row const& row, str const& content) {
  if (row.reader) {
    row.reader(content);
  } else {
    log_line(log_soap, 7, str_format("SOAP: No reader for %S", str::arg_cstr(row.name)));
  }
}

}  // namespace

char const* soap_request_name(int id) {
  return id >= 0 && id < soap_request_count ? request_table[id].name : "";
}

char const* soap_event_name(int id) {
  return id >= 0 && id < soap_event_count ? event_table[id].name : "";
}

void set_request_reader(soap_request_id id, soap_reader reader) {
  if (id >= 0 && id < soap_request_count) request_table[id].reader = reader;
}

void set_event_reader(soap_event_id id, soap_reader reader) {
  if (id >= 0 && id < soap_event_count) event_table[id].reader = reader;
}

soap_reader get_request_reader(soap_request_id id) {
  return id >= 0 && id < soap_request_count ? request_table[id].reader : nullptr;
}

soap_reader get_event_reader(soap_event_id id) {
  return id >= 0 && id < soap_event_count ? event_table[id].reader : nullptr;
}

int handle_soap_request(str const& text) {
  if (text.empty()) return 0;
  static name_index const index = build_index(request_table, soap_request_count);
  int started = 0;
  str root_name;
  bool const envelope =
      soap_each_message(text, root_name, [&started](std::string_view name, str const& content) {
        int const row = find_row(index, name);
        if (row < 0) return;
        // A message about a port's earlier call never reaches the port's next
        // call (it is dropped with its log line).
        if (!request_names_current_calls(request_table[row].name, content)) return;
        // RefreshTrunkRegistration takes no content.
        call_reader(request_table[row],
                    row == request_refresh_trunk_registration ? empty_str : content);
        if (row == request_start_dialog) started = 1;
      });
  if (!envelope) {
    log_line(log_soap, 5, "SOAP: Unrecognized type, expect envelope", mask_passwords(text));
    return 0;
  }
  return started;
}

void handle_soap_event(str const& text) {
  static name_index const index = build_index(event_table, soap_event_count);
  str root_name;
  bool const envelope = soap_each_message(text, root_name, [](std::string_view name, str const& content) {
    int const row = find_row(index, name);
    if (row < 0) return;
    int port = -1;
    uint64_t generation = 0;
    switch (event_port_call(event_table[row].name, content, port, generation)) {
      case event_call::earlier:
        return;
      case event_call::later:
        // What call control still keeps of the port's earlier call ends
        // first: its requests still name that call, so the engine drops
        // them instead of handing them to the new one.
        end_earlier_calls_of_port(port);
        note_control_port_generation(port, generation);
        break;
      case event_call::current:
        break;
    }
    call_reader(event_table[row], content);
  });
  if (!envelope) {
    log_line(log_soap, 5, str_format("SOAP: Unrecognized type %s, expect envelope", str::arg_str(root_name)));
  }
}

str mask_passwords(str const& text) {
  int const n = text.length();
  unsigned char const* p = text.get_bytes();
  str out;
  int copied = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] != '<' || i + 1 >= n || p[i + 1] == '/' || p[i + 1] == '?' || p[i + 1] == '!') {
      continue;
    }
    int e = i + 1;
    while (e < n && xml_is_name_char(p[e])) ++e;
    if (soap_local_name(text.midstr(i + 1, e - i - 1)) != "Password") continue;
    // The end of the start tag; a self-closing element has no value.
    int close = e;
    while (close < n && p[close] != '>') ++close;
    if (close >= n || p[close - 1] == '/') continue;
    int value_end = close + 1;
    while (value_end < n && p[value_end] != '<') ++value_end;
    out += text.midstr(copied, close + 1 - copied);
    out += "***";
    copied = value_end;
    i = value_end - 1;
  }
  if (copied == 0) return text;
  out += text.midstr(copied);
  return out;
}

}  // namespace vantrel
