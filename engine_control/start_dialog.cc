// StartDialog writers and decoding.
#include "engine_control/start_dialog.h"

#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "engine_control/lookup_index.h"

namespace vantrel {

void post_start_dialog(start_dialog_values const& v) {
  soap_writer w("StartDialog");
  w.text("CallID", v.call_id)
      .number("Domain", v.domain)
      .text_if("Trunk", v.trunk)
      .text_if("Registration", v.registration)
      .text_if("OtherSide", v.other_side);
  if (v.secure) w.flag("Secure", 1);
  w.text_if("Username", v.username)
      .text_if("Password", v.password)
      .text("URI", v.uri)
      .text("From", v.from)
      .text("To", v.to)
      .text("OutboundProxy", v.outbound_proxy)
      .text_if("PPI", v.ppi)
      .text_if("PAI", v.pai)
      .text_if("RPI", v.rpi)
      .text_if("Privacy", v.privacy)
      .text_if("PCV", v.pcv)
      .text_if("AlertInfo", v.alert_info)
      .text_if("Picture", v.picture)
      .text_if("Diversion", v.diversion);
  if (v.accept_redirect) w.flag("AcceptRedirect", 1);
  if (v.disa) w.flag("Disa", 1);
  w.text_if("Codec", v.codec)
      .flag("CodecLock", v.codec_lock)
      .text_if("DtmfMode", v.dtmf_mode)
      .text_if("UserHdr", v.user_header);
  if (v.relay_ringing) w.flag("RelayRinging", 1);
  post_soap_request(w.finish());
}

void post_start_media_dialog(int domain, str const& call_id, str const& media_destination,
                             str const& to, str const& codec) {
  post_soap_request(soap_writer("StartDialog")
                        .text("CallID", call_id)
                        .text("MediaDestination", media_destination)
                        .text("To", to)
                        .text_if("Codec", codec)
                        .number("Domain", domain)
                        .finish());
}

int leg_number(str const& text) {
  str const t = text.trim(" \t\r\n");
  if (t.empty() || t.length() > 3 || !t.is_number()) return -1;
  int const n = t.to_int();
  return n >= 0 && n < call_port_count ? n : -1;
}

start_dialog_input read_start_dialog(str const& content) {
  soap_fields const f(content);
  start_dialog_input in;
  start_dialog_values& v = in.values;
  v.call_id = f.text("CallID");
  v.domain = f.integer("Domain", 0);
  v.trunk = f.text("Trunk");
  v.registration = f.text("Registration");
  v.other_side = f.text("OtherSide");
  in.other_side = leg_number(v.other_side);
  v.secure = f.flag_nocase("Secure");
  v.username = f.text("Username");
  v.password = f.text("Password");
  v.uri = f.text("URI");
  v.from = f.text("From");
  v.to = f.text("To");
  v.outbound_proxy = f.text("OutboundProxy");
  v.ppi = f.text("PPI");
  v.pai = f.text("PAI");
  v.rpi = f.text("RPI");
  v.privacy = f.text("Privacy");
  v.pcv = f.text("PCV");
  v.alert_info = f.text("AlertInfo");
  v.picture = f.text("Picture");
  v.diversion = f.text("Diversion");
  v.accept_redirect = f.flag_nocase("AcceptRedirect");
  v.disa = f.text("Disa").to_lower() == "true";
  v.codec = f.text("Codec");
  v.codec_lock = f.flag_nocase("CodecLock");
  v.dtmf_mode = f.text("DtmfMode");
  v.user_header = f.text("UserHdr");
  v.relay_ringing = f.flag_nocase("RelayRinging");
  in.media_destination = f.text("MediaDestination");
  return in;
}

int parse_media_destination(str const& text, media_destination& out) {
  out = media_destination{};
  if (text.word(0, ':') != "ip" || text.length() < 3 || text[2] != ':') return 0;
  str rest = text.midstr(3);
  if (!rest.empty() && rest[0] == '[') {
    int const close = rest.find("]");
    if (close < 0) {
      out.host = rest.midstr(1);
      return 1;
    }
    out.host = rest.midstr(1, close - 1);
    rest = rest.midstr(close + 1);
    if (!rest.empty() && rest[0] == ':') rest = rest.midstr(1);
  } else {
    int const colon = rest.find(":");
    out.host = colon < 0 ? rest : rest.leftstr(colon);
    rest = colon < 0 ? str() : rest.midstr(colon + 1);
  }
  int const colon = rest.find(":");
  out.port = (colon < 0 ? rest : rest.leftstr(colon)).to_int();
  out.codec = colon < 0 ? 0 : rest.midstr(colon + 1).to_int();
  return 1;
}

}  // namespace vantrel
