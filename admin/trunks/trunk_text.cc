// The trunk text and its import.
#include "admin/trunks/trunk_text.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "routing/outbound/co_lines.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

str const masked_password("********");
str const line_trim_set(" \t\r\n");

// The text's keys in order with their columns.
struct text_key {
  char const* key;
  char const* column;
};
text_key const text_keys[] = {
    {"Name", "name"},
    {"Type", "type"},
    {"RegPass", "reg_pass"},
    {"Direction", "dir"},
    {"Disabled", "dis"},
    {"Global", "global"},
    {"Display", "reg_display"},
    {"RegAccount", "reg_account"},
    {"RegRegistrar", "reg_registrar"},
    {"WrtcDestName", "wrtc_dest_name"},
    {"WrtcDestNumber", "wrtc_dest_number"},
    {"RegKeep", "reg_keep"},
    {"RegUser", "reg_user"},
    {"Icid", "icid"},
    {"Require", "require"},
    {"OutboundProxy", "outbound_proxy"},
    {"Ani", "remote_party"},
    {"DialExtension", "dial_extension"},
    {"Trusted", "trusted"},
    {"AcceptRedirect", "redirect"},
    {"RfcRtp", "rfcrtp"},
    {"RtcpXr", "rtcpxr"},
    {"Analog", "analog"},
    {"RtpBegin", "rtp_begin"},
    {"RtpEnd", "rtp_end"},
    {"Prack", "prack"},
    {"SendEmail", "send_email"},
    {"UseUuid", "use_uuid"},
    {"Ring180", "ring180"},
    {"Failover", "failover"},
    {"HeaderRequestUri", "hru"},
    {"HeaderFrom", "hf"},
    {"HeaderTo", "ht"},
    {"HeaderPai", "hpai"},
    {"HeaderPpi", "hppi"},
    {"HeaderRpi", "hrpi"},
    {"HeaderPrivacy", "hpr"},
    {"HeaderRpiCharging", "hcv"},
    {"BlockCidPrefix", "bcp"},
    {"Glob", "glob"},
    {"RequestTimeout", "request_timeout"},
    {"Codecs", "codecs"},
    {"CodecLock", "codec_lock"},
    {"DtmfMode", "dtmf_mode"},
    {"Expires", "expires"},
    {"Fraction", "fraction"},
    {"Minimum", "minimum"},
    {"FromUser", "from_user"},
    {"Tel", "tel"},
    {"TranscodeDtmf", "dtmf"},
    {"AssociatedAddresses", "aadr"},
    {"InterOffice", "interoffice"},
    {"DialPlan", "dialplan"},
    {"UseEpid", "use_epid"},
    {"CidUpdate", "cid_update"},
    {"Ignore18xSDP", "ignore_18x_sdp"},
    {"UserHdr", "user_defined_hdr"},
    {"Diversion", "hd"},
    {"CoBusy", "cobusy"},
    {"CoDest", "codest"},
};

// The column of a lower-cased key of an uploaded line; nullptr for none.
// The name is read from "tname" only: its "Name" line is for reading.
char const* column_of_key(str const& key) {
  if (key == "tname") return "name";
  if (key == "name") return nullptr;
  for (text_key const& k : text_keys) {
    if (key == str(k.key).to_lower()) return k.column;
  }
  return nullptr;
}

}  // namespace

str trunk_text(int trunk) {
  table const& t = tables::trunks;
  if (!t.has_row(trunk)) return str();
  str out = str_format("# Trunk %d in domain %s\r\n", str::arg_int(trunk),
                       str::arg_str(get_domain_name(t.get(trunk, "domain").to_int())));
  for (text_key const& k : text_keys) {
    str const value = str(k.column) == "reg_pass" ? masked_password : t.get(trunk, k.column);
    out += str_format("%S: %s\r\n", str::arg_cstr(k.key), str::arg_str(value));
  }
  str lines, permission;
  co_line_list(trunk, lines, permission);
  out += str_format("Colines: %s\r\nDialogPermission: %s\r\n", str::arg_str(lines),
                    str::arg_str(permission));
  return out;
}

void import_trunk_text(int trunk, str const& text, session& s) {
  table& t = tables::trunks;
  if (!t.has_row(trunk)) return;
  str lines, permission;
  str rest = text;
  while (!rest.empty()) {
    str const line = rest.cut_line();
    int const colon = line.find(":");
    if (colon < 0) continue;
    str const key = line.leftstr(colon).trim(line_trim_set).to_lower();
    if (key.empty() || key[0] == '#') continue;
    str const value = line.midstr(colon + 1).trim(line_trim_set);
    if (key == "colines") {
      lines = value;
    } else if (key == "dialogpermission") {
      permission = value;
    } else if (char const* column = column_of_key(key)) {
      // The text shows the password as eight asterisks: sent back
      // unchanged, they leave the stored password alone.
      if (str(column) == "reg_pass" && value == masked_password) continue;
      t.set(trunk, column, value, true, true);
    }
  }
  manage_co_lines(trunk, lines, permission, &s);
}

}  // namespace vantrel
