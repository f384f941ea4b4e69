// Writers and decoders of the trunk messages.

#include "engine_control/trunk_messages.h"

#include "engine_control/fields.h"
#include "engine_control/frame.h"

namespace vantrel {

void post_setup_trunk(setup_trunk_values const& v) {
  soap_writer w("SetupTrunk");
  w.number("Domain", v.domain)
      .text("Name", v.name)
      .text("TrunkName", v.trunk_name)
      .text("DisplayName", v.display_name)
      .text("Type", v.type)
      .text("Account", v.account)
      .text("Registrar", v.registrar)
      .text("Username", v.username)
      .text("Password", v.password)
      .text("OutboundProxy", v.outbound_proxy)
      .text("Expires", v.expires)
      .text("Fraction", v.fraction)
      .text("Minimum", v.minimum)
      .text("Keepalive", v.keepalive)
      .text("RfcRtp", v.rfc_rtp)
      .text("AnalogTrunk", v.analog)
      .text("SupportPrack", v.prack)
      .text("DTMF", v.dtmf)
      .text("UseUUID", v.use_uuid)
      .text("UUID", v.uuid)
      .text_if("Direction", v.direction)
      .text_if("Disabled", v.disabled)
      .text_if("ProxyRequire", v.proxy_require)
      .text_if("Address", v.address)
      .text("Domains", v.domains)
      .text("DID", v.dids)
      .text("AreaCode", v.area_code)
      .text("CountryCode", v.country_code)
      .text_if("CidUpdate", v.cid_update)
      .text("RtpBegin", v.rtp_begin)
      .text("RtpEnd", v.rtp_end)
      .text("RtcpXr", v.rtcp_xr);
  post_soap_request(w.finish());
}

void post_delete_trunk(str const& name) {
  post_soap_request(soap_writer("DeleteTrunk").text("Name", name).finish());
}

void post_reregister_trunk(str const& name) {
  post_soap_request(soap_writer("ReregisterTrunk").text("Name", name).finish());
}

void post_refresh_trunk_registration() {
  post_soap_request(soap_writer("RefreshTrunkRegistration").finish());
}

void out_trunk_status(str const& trunk, str const& message, str const& minor, str const& report) {
  post_soap_event(soap_writer("TrunkStatus")
                      .text("Trunk", trunk)
                      .text("Message", message)
                      .text_if("Minor", minor)
                      .text_if("Report", report)
                      .finish());
}

setup_trunk_input read_setup_trunk(str const& content) {
  soap_fields const f(content);
  setup_trunk_input in;
  setup_trunk_values& v = in.text;
  v.domain = f.integer("Domain", 0);
  v.name = f.text("Name");
  v.trunk_name = f.text("TrunkName");
  v.display_name = f.text("DisplayName");
  v.type = f.text("Type");
  v.account = f.text("Account");
  v.registrar = f.text("Registrar");
  v.username = f.text("Username");
  v.password = f.text("Password");
  v.outbound_proxy = f.text("OutboundProxy");
  v.expires = f.has("Expires") ? f.text("Expires") : str("3600");
  v.fraction = f.has("Fraction") ? f.text("Fraction") : str("128");
  v.minimum = f.has("Minimum") ? f.text("Minimum") : str("10");
  v.keepalive = f.text("Keepalive");
  v.rfc_rtp = f.text("RfcRtp");
  v.analog = f.text("AnalogTrunk");
  v.prack = f.text("SupportPrack");
  v.dtmf = f.text("DTMF");
  v.use_uuid = f.text("UseUUID");
  v.uuid = f.text("UUID");
  v.direction = f.text("Direction");
  v.disabled = f.text("Disabled");
  v.proxy_require = f.text("ProxyRequire");
  v.address = f.text("Address");
  v.domains = f.text("Domains");
  v.dids = f.text("DID");
  v.area_code = f.text("AreaCode");
  v.country_code = f.text("CountryCode");
  v.cid_update = f.text("CidUpdate");
  v.rtp_begin = f.text("RtpBegin");
  v.rtp_end = f.text("RtpEnd");
  v.rtcp_xr = f.text("RtcpXr");

  in.rfc_rtp = f.flag_nocase("RfcRtp");
  in.analog = f.flag_nocase("AnalogTrunk");
  // The flag names the provider's support, which the trunk's legs then do
  // without: "true" turns reliable provisional responses off.
  in.prack = f.flag_nocase("SupportPrack") ? 0 : 1;
  in.dtmf = f.flag_nocase("DTMF");
  in.disabled = f.flag_exact("Disabled");
  in.rtp_begin = f.has("RtpBegin") ? f.integer("RtpBegin", 0) : -1;
  in.rtp_end = f.has("RtpEnd") ? f.integer("RtpEnd", 0) : -1;
  in.rtcp_xr = f.flag_nocase("RtcpXr");
  return in;
}

trunk_status_input read_trunk_status(str const& content) {
  soap_fields const f(content);
  return trunk_status_input{f.text("Trunk"), f.text("Message"), f.text("Minor"), f.text("Report")};
}

}  // namespace vantrel
