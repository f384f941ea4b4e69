// Fuzz target: the DER reader, certificate reading, names and private keys.

#include <cstddef>
#include <cstdint>

#include "crypto/x509.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  str input(data, static_cast<int>(size));
  // Element walks of every tag.
  str rest = input;
  for (int i = 0; i < 1000 && rest.length() >= 2; ++i) {
    int tag = 0;
    str content;
    int before = rest.length();
    asn1_next(rest, tag, content);
    str inner = content;
    (void)asn1_take(0x30, inner);
    if (rest.length() >= before) break;
  }
  x509_fields f = read_x509(input);
  (void)asn1_time_to_seconds(f.not_before_tag, f.not_before);
  (void)x509_basic_constraints_ca(f.extensions);
  (void)get_certificate_names(f.subject, f.extensions);
  (void)get_host_names(f.issuer, f.extensions);
  (void)get_ip_names(input);
  // The input as a chain of one and as its own private key.
  certificate c(str("default"), str_list{input}, input);
  (void)c.get_domain();
  (void)pem_decode_blocks(input, "BEGIN CERTIFICATE", "END CERTIFICATE");
  return 0;
}
