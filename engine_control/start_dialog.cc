// StartDialog writers and decoding.
#include "engine_control/start_dialog.h"

#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "engine_control/lookup_index.h"

namespace vantrel {

void post_start_dialog(int domain, str const& call_id, str const& trunk, str const& registration,
                       str const& other_side, int secure, str const& username,
                       str const& password, str const& uri, str const& from, str const& to,
                       str const& outbound_proxy, str const& ppi, str const& pai, str const& rpi,
                       str const& privacy, str const& pcv, str const& alert_info,
                       str const& picture, str const& diversion, int accept_redirect,
                       str const& codec, int codec_lock, str const& dtmf_mode,
                       str const& user_header, int disa) {
  soap_writer w("StartDialog");
  w.text("CallID", call_id)
      .number("Domain", domain)
      .text_if("Trunk", trunk)
      .text_if("Registration", registration)
      .text_if("OtherSide", other_side);
  if (secure) w.flag("Secure", 1);
  w.text_if("Username", username)
      .text_if("Password", password)
      .text("URI", uri)
      .text("From", from)
      .text("To", to)
      .text("OutboundProxy", outbound_proxy)
      .text_if("PPI", ppi)
      .text_if("PAI", pai)
      .text_if("RPI", rpi)
      .text_if("Privacy", privacy)
      .text_if("PCV", pcv)
      .text_if("AlertInfo", alert_info)
      .text_if("Picture", picture)
      .text_if("Diversion", diversion);
  if (accept_redirect) w.flag("AcceptRedirect", 1);
  if (disa) w.flag("Disa", 1);
  w.text_if("Codec", codec)
      .flag("CodecLock", codec_lock)
      .text_if("DtmfMode", dtmf_mode)
      .text_if("UserHdr", user_header);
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
  in.call_id = f.text("CallID");
  in.domain = f.integer("Domain", 0);
  in.trunk = f.text("Trunk");
  in.registration = f.text("Registration");
  in.other_side = leg_number(f.text("OtherSide"));
  in.secure = f.flag_nocase("Secure");
  in.username = f.text("Username");
  in.password = f.text("Password");
  in.uri = f.text("URI");
  in.from = f.text("From");
  in.to = f.text("To");
  in.outbound_proxy = f.text("OutboundProxy");
  in.ppi = f.text("PPI");
  in.pai = f.text("PAI");
  in.rpi = f.text("RPI");
  in.privacy = f.text("Privacy");
  in.pcv = f.text("PCV");
  in.alert_info = f.text("AlertInfo");
  in.picture = f.text("Picture");
  in.diversion = f.text("Diversion");
  in.accept_redirect = f.flag_nocase("AcceptRedirect");
  in.disa = f.text("Disa").to_lower() == "true";
  in.codec = f.text("Codec");
  in.codec_lock = f.flag_nocase("CodecLock");
  in.dtmf_mode = f.text("DtmfMode");
  in.user_header = f.text("UserHdr");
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
