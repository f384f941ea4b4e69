// Single values written into pages: the address phones reach the exchange
// at, facts of the trunk being edited, the peaks of the statistics graphs,
// a width, the recording state of the user's call; and single elements:
// the submit button, the user's picture and absolute links.
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/xml.h"
#include "server/hooks.h"
#include "server/statistics.h"
#include "web/server/dictionary.h"
#include "web/server/recording_control.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/neighbours.h"

namespace vantrel {

namespace {

// A fixed address on the internet; only the route to it is asked (a UDP
// connect, no packet leaves).
constexpr char const* reference_destination = "198.51.100.1";

// The trunk of the page variable "trunk" when it belongs to the existing
// domain of the page variable "domain", else 0.
int trunk_of_page_domain(ssi_call const& call) {
  int const domain = call.variable("domain").to_int();
  int const trunk = call.variable("trunk").to_int();
  if (domain == 0 || !tables::domains.has_row(domain)) return 0;
  if (tables::trunks.get(trunk, str("domain")).to_int() != domain) return 0;
  return trunk;
}

// Only an http(s) address or a relative path may name a picture.
bool usable_picture_address(str const& address) {
  str const lower = address.to_lower();
  if (lower.leftstr(7) == "http://" || lower.leftstr(8) == "https://") return true;
  // A relative path: no scheme before its first '/', '?' or '#', and not
  // protocol-relative.
  if (address.leftstr(2) == "//") return false;
  for (int i = 0; i < address.length(); i++) {
    int const c = address[i];
    if (c == '/' || c == '?' || c == '#') return true;
    if (c == ':') return false;
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

str page_link(ssi_call const& call) {
  str file = call.arg(1);
  if (file.empty()) file = call.variable("filename");
  return str_format("%s%s/%s?auth=basic%s", str::arg_str(call.variable("scheme")),
                    str::arg_str(call.variable("host")), str::arg_str(file),
                    str::arg_str(call.arg(2)));
}

}  // namespace

ssi_result ssi_pbx_addr(ssi_call& call) {
  call.append(call_hook(templates_provisioning_hook, &templates_provisioning_hooks::pbx_address,
                        call.variable("domain").to_int(), parse_ip_adr(str(reference_destination))));
  return ssi_result::done;
}

ssi_result ssi_trunk_domain(ssi_call& call) {
  int const trunk = trunk_of_page_domain(call);
  if (trunk > 0) call.append(tables::trunks.get(trunk, str("domain")));
  return ssi_result::done;
}

ssi_result ssi_trunk_name(ssi_call& call) {
  int const trunk = trunk_of_page_domain(call);
  if (trunk > 0) call.append(decimal_text(trunk));
  return ssi_result::done;
}

ssi_result ssi_trunk_line(ssi_call& call) {
  int const trunk = trunk_of_page_domain(call);
  if (trunk > 0) call.append(md5_hex(tables::trunks.get(trunk, str("uuid"))).leftstr(8).to_lower());
  return ssi_result::done;
}

ssi_result ssi_max_calls(ssi_call& call) {
  call.append(decimal_text(stat_max_named(call.variable("trunk"))));
  return ssi_result::done;
}

ssi_result ssi_max_registrations(ssi_call& call) {
  call.append(decimal_text(stat_max()));
  return ssi_result::done;
}

str traffic_peak_text(int peak) {
  int const tenths = (peak + 18) / 36;
  return str_format("%d.%d", str::arg_int(tenths / 10), str::arg_int(tenths % 10));
}

ssi_result ssi_max_traffic(ssi_call& call) {
  call.append(traffic_peak_text(stat_max_other()));
  return ssi_result::done;
}

ssi_result ssi_web_width(ssi_call& call) {
  int const width = ctrl_read_registry(setting::web_width).to_int();
  call.append(decimal_text(width - call.arg(1).to_int()));
  return ssi_result::done;
}

ssi_result ssi_recording(ssi_call& call) {
  recording_state_variables(call.s.variables);
  return ssi_result::done;
}

ssi_result ssi_button(ssi_call& call) {
  str language = call.variable("langsel");
  if (language.empty()) language = str("en");
  str const label = translate(str("button"), call.arg(1), language);
  str const name = call.arg(2);
  str out = str_format("<input type=\"submit\" class=\"cSubmit\" value=\"%s\" name=\"%s\" id=\"%s\"",
                       str::arg_str(label), str::arg_str(name), str::arg_str(name));
  str const tabindex = call.arg(3);
  if (!tabindex.empty()) out += str_format(" tabindex=\"%s\"", str::arg_str(tabindex));
  str const onclick = call.arg(4);
  if (!onclick.empty()) {
    bool const whole_call = onclick[onclick.length() - 1] == ')';
    out += str_format(whole_call ? " onclick=\"return %s;\"" : " onclick=\"return %s();\"",
                      str::arg_str(onclick));
  }
  out += " />";
  call.append(out);
  return ssi_result::done;
}

ssi_result ssi_userphoto(ssi_call& call) {
  int const account = call.variable("id").to_int();
  if (account == 0) return ssi_result::done;
  str picture = call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("picture"));
  str const placeholder("{x-pre-http}");
  int const at = picture.find(placeholder);
  if (at >= 0)
    picture = picture.leftstr(at) + call.variable("host") + picture.midstr(at + placeholder.length());
  if (picture.empty() || !usable_picture_address(picture)) {
    call.append(str("<img class=\"thumbnail\" src=\"img/default_avatar.jpg\">"));
    return ssi_result::done;
  }
  call.append(str_format("<img class=\"thumbnail\" src=\"%s\">", str::arg_str(html_attr_escape(picture))));
  return ssi_result::done;
}

ssi_result ssi_link(ssi_call& call) {
  call.append(page_link(call));
  return ssi_result::done;
}

ssi_result ssi_xml_link(ssi_call& call) {
  call.append(xml_escape(page_link(call)));
  return ssi_result::done;
}

// Files are never read into pages.
ssi_result ssi_loadfile(ssi_call&) { return ssi_result::done; }

}  // namespace vantrel
