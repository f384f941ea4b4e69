// Fuzz target: SIP URI and name-addr parsing, printing after a change, and
// parsing of the printed text.
#include <cstddef>
#include <cstdint>

#include "sip/message/from_to_spec.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_uri.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  str text(data, static_cast<int>(size));
  sip_uri u(text);
  (void)u.get_hostport();
  (void)u.get_pass();
  (void)u.get_header(str("subject"));
  (void)sip_uri::equals(u, sip_uri(text));
  u.set_port(str("5060"));
  sip_uri printed(u.serialize());
  (void)printed.get_user();

  from_to_spec f(text);
  (void)f.display_name();
  (void)f.tag();
  str formatted = f.format();
  f.set_tag(str("t"));
  (void)f.serialize();
  from_to_spec again(formatted);
  (void)again.format();

  (void)get_list_parameter(text, str("nonce"), ',');
  (void)get_list_element(text, 2, ';');
  (void)unquote_string(text);
  (void)escape_user_host(text);
  return 0;
}
