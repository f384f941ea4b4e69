// X.509 certificates: DER reader, PEM decoder, names, chain check and the
// RSA private key (PKCS #1, or wrapped in an unencrypted PKCS #8).

#include "crypto/x509.h"

#include <time.h>

#include "crypto/cert_store.h"
#include "crypto/digest.h"
#include "crypto/rsa_signature.h"
#include "crypto/rsa.h"
#include "crypto/tls_log.h"
#include "foundation/encoding.h"
#include "foundation/format.h"

namespace vantrel {

char const* const cert_type_default = "default";
char const* const cert_type_domain = "domain";
char const* const cert_type_server = "server";
char const* const cert_type_client = "client";
char const* const cert_type_rejected_server = "rs";
char const* const cert_type_rejected_client = "rc";

namespace {

// OID octets.
str const oid_common_name("\x55\x04\x03", 3);
str const oid_unit_name("\x55\x04\x0b", 3);
str const oid_subject_alt_name("\x55\x1d\x11", 3);
str const oid_basic_constraints("\x55\x1d\x13", 3);
str const oid_md5_rsa("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x04", 9);
str const oid_sha1_rsa("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05", 9);
str const oid_sha256_rsa("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b", 9);
str const oid_sha384_rsa("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0c", 9);
str const oid_sha512_rsa("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0d", 9);
str const oid_rsa_encryption("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 9);
str const oid_ec_public_key("\x2a\x86\x48\xce\x3d\x02\x01", 7);

// DigestInfo prefixes of PKCS #1 v1.5 signatures (RFC 8017, section 9.2).
str const digest_info_md5("\x30\x20\x30\x0c\x06\x08\x2a\x86\x48\x86\xf7\x0d\x02\x05\x05\x00\x04\x10",
                          18);
str const digest_info_sha1("\x30\x21\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00\x04\x14", 15);

str strip_leading_zeros(str const& s) {
  int i = 0;
  while (i < s.length() && s[i] == 0) ++i;
  return s.midstr(i);
}

bool is_name_string_tag(int tag) { return tag == 0x0c || tag == 0x13 || tag == 0x14; }

// Walks the RDNs of a Name: common names in order and the last unit name.
void read_name(str const& name, str_list& common_names, str& unit_name) {
  str rest = name;
  for (;;) {
    str set = asn1_take(0x31, rest);
    if (set.empty()) break;
    str attribute = asn1_take(0x30, set);
    str type = asn1_take(0x06, attribute);
    if (type == oid_common_name || type == oid_unit_name) {
      int tag = 0;
      str value;
      asn1_next(attribute, tag, value);
      if (!is_name_string_tag(tag)) continue;
      if (type == oid_common_name) {
        common_names.push_back(value);
      } else {
        unit_name = value;
      }
    }
  }
}

// Every GeneralName of the subjectAltName extension, with its tag.
void read_alt_names(str const& extensions, std::vector<std::pair<int, str>>& out) {
  if (extensions.empty()) return;
  str rest = extensions;
  str list = asn1_take(0x30, rest);
  for (;;) {
    str extension = asn1_take(0x30, list);
    if (extension.empty()) break;
    if (asn1_take(0x06, extension) != oid_subject_alt_name) continue;
    str octets = asn1_take(0x04, extension);
    str names = asn1_take(0x30, octets);
    while (names.length() >= 2) {
      int tag = 0;
      str value;
      asn1_next(names, tag, value);
      out.emplace_back(tag, value);
    }
  }
}

int digits(str const& s, int from, int n) {
  int v = 0;
  for (int i = from; i < from + n; ++i) {
    int c = s[i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// ---- DER reader ---------------------------------------------------------------

// X.690, section 8.1: identifier, length octets, contents.
static str asn1_element(str& text, int& tag) {
  int start = 0;
  while (text.length() - start >= 2 && text[start] == 0) ++start;
  if (text.length() - start < 2) {
    if (start) text = text.midstr(start);
    tag = -1;
    return str();
  }
  tag = text[start];
  int l = text[start + 1];
  int pos = start + 2;
  uint64_t length = static_cast<uint64_t>(l);
  if (l & 0x80) {
    int n = l & 0x0f;
    length = 0;
    for (int i = 0; i < n; ++i) {
      // More length octets than any text can fill: saturate, never wrap.
      if (length > (UINT64_C(1) << 40)) {
        length = UINT64_MAX;
        continue;
      }
      length = (length << 8) | static_cast<uint64_t>(text[pos + i]);
    }
    pos += n;
  }
  if (pos > text.length()) pos = text.length();
  uint64_t available = static_cast<uint64_t>(text.length() - pos);
  int take = length > available ? static_cast<int>(available) : static_cast<int>(length);
  str content = text.midstr(pos, take);
  text = text.midstr(pos + take);
  return content;
}

str asn1_take(int tag, str& text) {
  int start = 0;
  while (text.length() - start >= 2 && text[start] == 0) ++start;
  if (text.length() - start < 2) {
    if (start) text = text.midstr(start);
    return str();
  }
  if (text[start] != tag) {
    if (start) text = text.midstr(start);
    return str();
  }
  int got = 0;
  return asn1_element(text, got);
}

void asn1_next(str& text, int& tag, str& content) {
  int got = 0;
  content = asn1_element(text, got);
  tag = got < 0 ? 0 : got;
}

str der_wrap(int tag, str const& content) {
  str out;
  out += static_cast<char>(tag);
  int n = content.length();
  if (n < 128) {
    out += static_cast<char>(n);
  } else if (n < 256) {
    out += '\x81';
    out += static_cast<char>(n);
  } else if (n <= 65535) {
    out += '\x82';
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  } else {
    out += '\x83';
    out += static_cast<char>(n >> 16);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
  }
  return out + content;
}

// ---- PEM ------------------------------------------------------------------------

str_list pem_decode_blocks(str const& text, char const* begin, char const* end) {
  str_list result;
  str collected;
  bool collecting = false;
  str rest = text;
  str const trim_set(" \t\r\n");
  while (!rest.empty()) {
    int i = 0;
    while (i < rest.length() && rest[i] != '\r' && rest[i] != '\n') ++i;
    str line = rest.leftstr(i).trim(trim_set);
    rest = rest.midstr(i + 1);
    if (line.empty()) continue;
    if (line[0] == '-') {
      str marker = line.trim(str("-")).to_upper();
      if (marker == begin) {
        collecting = true;
        collected.clear();
      } else if (marker == end) {
        result.push_back(base64_decode(collected));
      }
      continue;
    }
    if (collecting) collected += line;
  }
  return result;
}

// ---- names ----------------------------------------------------------------------

str_list get_certificate_names(str const& name, str const& extensions) {
  str_list result;
  str unit_name;
  read_name(name, result, unit_name);
  if (result.empty() && !unit_name.empty()) result.push_back(unit_name);
  std::vector<std::pair<int, str>> alt;
  read_alt_names(extensions, alt);
  for (auto& [tag, value] : alt) result.push_back(value);
  return result;
}

str_list get_host_names(str const& name, str const& extensions) {
  std::vector<std::pair<int, str>> alt;
  read_alt_names(extensions, alt);
  str_list result;
  for (auto& [tag, value] : alt) {
    if (tag == 0x82 && !value.empty()) result.push_back(value);  // dNSName [2]
  }
  if (!result.empty()) return result;
  str unit_name;
  read_name(name, result, unit_name);
  return result;
}

str_list get_ip_names(str const& extensions) {
  std::vector<std::pair<int, str>> alt;
  read_alt_names(extensions, alt);
  str_list result;
  for (auto& [tag, value] : alt) {
    if (tag == 0x87 && (value.length() == 4 || value.length() == 16)) result.push_back(value);
  }
  return result;
}

// ---- one certificate ------------------------------------------------------------

x509_fields read_x509(str const& der) {
  x509_fields f;
  str rest = der;
  str body = asn1_take(0x30, rest);
  if (body.length() >= 2) {
    int l = body[1];
    if (l & 0x80) {
      int n = l & 0x0f;
      // Up to 15 length octets: anything longer than the body is cut.
      uint64_t length = 0;
      bool huge = false;
      for (int i = 0; i < n; ++i) {
        if (length > (UINT64_C(1) << 40)) huge = true;
        length = (length << 8) | static_cast<uint64_t>(body[2 + i]);
      }
      uint64_t total = static_cast<uint64_t>(n) + 2 + length;
      bool past_end = huge || total > static_cast<uint64_t>(body.length());
      f.signed_bytes = body.leftstr(past_end ? body.length() : static_cast<int>(total));
    } else {
      f.signed_bytes = body.leftstr(l + 2);
    }
  }
  str tbs = asn1_take(0x30, body);
  str algorithm = asn1_take(0x30, body);
  f.signature = strip_leading_zeros(asn1_take(0x03, body));
  f.signature_oid = asn1_take(0x06, algorithm);

  asn1_take(0xa0, tbs);  // version (absent in version 1)
  asn1_take(0x02, tbs);  // serial number
  asn1_take(0x30, tbs);  // inner signature algorithm
  f.issuer = asn1_take(0x30, tbs);
  str validity = asn1_take(0x30, tbs);
  asn1_next(validity, f.not_before_tag, f.not_before);
  asn1_next(validity, f.not_after_tag, f.not_after);
  f.subject = asn1_take(0x30, tbs);
  str key_info = asn1_take(0x30, tbs);
  str extensions_wrapper = asn1_take(0xa3, tbs);
  // The element inside the context tag 3 wrapper, with its tag and length.
  f.extensions = extensions_wrapper;
  while (!f.extensions.empty() && f.extensions[0] == 0) f.extensions = f.extensions.midstr(1);

  asn1_take(0x30, key_info);  // algorithm identifier (taken to be RSA)
  str key = asn1_take(0x03, key_info);
  str rsa_key = asn1_take(0x30, key);
  f.modulo = strip_leading_zeros(asn1_take(0x02, rsa_key));
  f.exponent = strip_leading_zeros(asn1_take(0x02, rsa_key));
  return f;
}

int64_t asn1_time_to_seconds(int tag, str const& text) {
  int year = 0, pos = 0;
  if (tag == 0x17 && text.length() == 13) {  // YYMMDDhhmmssZ
    year = digits(text, 0, 2);
    if (year < 0) return -1;
    year += year < 50 ? 2000 : 1900;
    pos = 2;
  } else if (tag == 0x18 && text.length() == 15) {  // YYYYMMDDhhmmssZ
    year = digits(text, 0, 4);
    pos = 4;
  } else {
    return -1;
  }
  int month = digits(text, pos, 2), day = digits(text, pos + 2, 2);
  int hour = digits(text, pos + 4, 2), minute = digits(text, pos + 6, 2),
      second = digits(text, pos + 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60 || text[pos + 10] != 'Z')
    return -1;
  // Days from civil (proleptic Gregorian), 1970-01-01 is day 0.
  int y = year - (month <= 2 ? 1 : 0);
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

int x509_basic_constraints_ca(str const& extensions) {
  if (extensions.empty()) return -1;
  str rest = extensions;
  str list = asn1_take(0x30, rest);
  for (;;) {
    str extension = asn1_take(0x30, list);
    if (extension.empty()) return -1;
    if (asn1_take(0x06, extension) != oid_basic_constraints) continue;
    // The critical flag may stand before the OCTET STRING.
    if (extension[0] == 0x01) {
      int tag = 0;
      str flag;
      asn1_next(extension, tag, flag);
    }
    str octets = asn1_take(0x04, extension);
    if (octets.length() < 2 || octets[0] != 0x30) return 0;
    // SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }
    int length = octets[1];
    if (length < 3 || octets.length() < 5) return 0;
    return octets[2] == 0x01 && octets[3] == 0x01 && octets[4] != 0 ? 1 : 0;
  }
}

int rsa_pkcs1_check(str const& oid, str const& data, str const& signature, str const& e,
                    str const& n) {
  // The SHA-2 family (RFC 4055, section 5).
  if (oid == oid_sha256_rsa)
    return rsa_pkcs1_verify_digest(hash_kind::sha256, sha256_raw(data), signature, e, n) ? 1 : 0;
  if (oid == oid_sha384_rsa)
    return rsa_pkcs1_verify_digest(hash_kind::sha384, sha384_raw(data), signature, e, n) ? 1 : 0;
  if (oid == oid_sha512_rsa)
    return rsa_pkcs1_verify_digest(hash_kind::sha512, sha512_raw(data), signature, e, n) ? 1 : 0;
  str digest_info;
  if (oid == oid_sha1_rsa) {
    digest_info = digest_info_sha1 + sha1_raw(data);
  } else if (oid == oid_md5_rsa) {
    digest_info = digest_info_md5 + md5_raw(data);
  } else {
    return 0;
  }
  str modulus = strip_leading_zeros(n);
  int k = modulus.length();
  if (e.empty() || k < digest_info.length() + 11 || signature.length() > k) return 0;
  str block = rsa_verify(e, modulus, signature);
  // Expected block without its leading zero byte: 01 FF .. FF 00 DigestInfo.
  str expected("\x01", 1);
  expected += str('\xff', k - 3 - digest_info.length());
  expected += str('\0', 1);
  expected += digest_info;
  if (block.length() != expected.length()) return 0;
  int diff = 0;
  for (int i = 0; i < block.length(); ++i) diff |= block[i] ^ expected[i];
  return diff == 0 ? 1 : 0;
}

// ---- certificate ------------------------------------------------------------------

certificate::certificate(str const& type, str const& der) {
  cert.push_back(der);
  verify(type);
}

certificate::certificate(str const& type, str_list const& chain, str const& key_der) {
  cert = chain;
  verify(type);
  if (!key_der.empty()) {
    private_key = key_der;
    parse_private_key();
  }
}

void certificate::verify(str const& type) {
  bool check = type == cert_type_server || type == cert_type_client;
  str issuer_n, issuer_e;
  bool issuer_is_ca = false;  // the key above is that of an authority
  str found_chain_issuer;
  x509_fields first;
  int64_t now = static_cast<int64_t>(time(nullptr));
  for (int i = static_cast<int>(cert.size()) - 1; i >= 0; --i) {
    x509_fields f = read_x509(cert[i]);
    if (found_chain_issuer.empty() && !f.issuer.empty()) found_chain_issuer = f.issuer;
    if (check) {
      if (issuer_n.empty() || issuer_e.empty()) {
        str_list names = get_certificate_names(f.issuer, str());
        if (!names.empty()) {
          if (has_certificate(type, names.front())) {
            certificate anchor = get_certificate(type, names.front());
            issuer_n = anchor.get_modulo();
            issuer_e = anchor.get_exponent();
            // An anchor is trusted as an authority when it says so, when it
            // is a version 1 certificate without extensions, or when it is
            // this very certificate (a pinned self-signed certificate).
            int ca = x509_basic_constraints_ca(anchor.get_extensions());
            issuer_is_ca = ca == 1 || (ca < 0 && anchor.get_extensions().empty()) ||
                           anchor.get_body() == cert[i];
            if (!issuer_is_ca) {
              tls_log(4, 0, str_format("Certificate for %s is not a certificate authority",
                                       str::arg_str(names.front())));
              return;
            }
          } else {
            tls_log(4, 0, str_format("Certificate for %s not available",
                                     str::arg_str(names.front())));
            return;
          }
        }
      }
      if (issuer_n.empty() || issuer_e.empty() || !issuer_is_ca ||
          !rsa_pkcs1_check(f.signature_oid, f.signed_bytes, f.signature, issuer_e, issuer_n)) {
        tls_log(4, 0, "Certificate could not be verified");
        return;
      }
      int64_t from = asn1_time_to_seconds(f.not_before_tag, f.not_before);
      int64_t until = asn1_time_to_seconds(f.not_after_tag, f.not_after);
      if (from < 0 || until < 0 || now < from || now > until) {
        tls_log(4, 0, "Certificate is outside its validity period");
        return;
      }
      // The next certificate down the chain is signed by this one, which
      // must then be an authority.
      issuer_is_ca = x509_basic_constraints_ca(f.extensions) == 1;
    }
    issuer_n = f.modulo;
    issuer_e = f.exponent;
    if (i == 0) first = f;
  }
  if (cert.empty()) return;
  chain_issuer = found_chain_issuer;
  issuer = first.issuer;
  subject = first.subject;
  extensions = first.extensions;
  modulo = first.modulo;
  exponent = first.exponent;
  domain = get_host_names(first.subject, first.extensions);
}

str pkcs8_rsa_private_key(str const& der) {
  str rest = der;
  str info = asn1_take(0x30, rest);
  str version = asn1_take(0x02, info);
  if (version.length() != 1 || version[0] != 0) return str();
  str algorithm = asn1_take(0x30, info);
  str oid = asn1_take(0x06, algorithm);
  if (oid == oid_ec_public_key) {
    tls_log(5, 0, "Private key is an EC key; only RSA keys can be used");
    return str();
  }
  if (oid != oid_rsa_encryption) {
    tls_log(5, 0, "Private key of an unknown algorithm");
    return str();
  }
  return asn1_take(0x04, info);
}

void certificate::parse_private_key() {
  // A PrivateKeyInfo has the algorithm's SEQUENCE where an RSAPrivateKey has
  // its modulus: unwrap it first.
  {
    str rest = private_key;
    str sequence = asn1_take(0x30, rest);
    str version = asn1_take(0x02, sequence);
    if (version.length() == 1 && version[0] == 0 && !asn1_take(0x30, sequence).empty()) {
      private_key = pkcs8_rsa_private_key(private_key);
    }
  }
  str rest = private_key;
  str sequence = asn1_take(0x30, rest);
  str version = asn1_take(0x02, sequence);
  if (version.length() != 1 || version[0] != 0) {
    tls_log(5, 0, "Cannot read private RSA key");
    return;
  }
  key_n = strip_leading_zeros(asn1_take(0x02, sequence));
  key_e = strip_leading_zeros(asn1_take(0x02, sequence));
  key_d = strip_leading_zeros(asn1_take(0x02, sequence));
  key_p = strip_leading_zeros(asn1_take(0x02, sequence));
  key_q = strip_leading_zeros(asn1_take(0x02, sequence));
}

int certificate_from_pem(certificate& c, str const& type, str const& certificates_pem,
                         str const& private_key_pem) {
  c.cert = pem_decode_blocks(certificates_pem, "BEGIN CERTIFICATE", "END CERTIFICATE");
  c.verify(type);
  if (private_key_pem.empty()) return 1;
  str_list keys = pem_decode_blocks(private_key_pem, "BEGIN RSA PRIVATE KEY", "END RSA PRIVATE KEY");
  if (keys.empty())
    keys = pem_decode_blocks(private_key_pem, "BEGIN PRIVATE KEY", "END PRIVATE KEY");
  if (keys.empty()) {
    if (!pem_decode_blocks(private_key_pem, "BEGIN ENCRYPTED PRIVATE KEY",
                           "END ENCRYPTED PRIVATE KEY")
             .empty()) {
      tls_log(5, 0, "Encrypted private keys cannot be read; store the key without a pass phrase");
    } else if (!pem_decode_blocks(private_key_pem, "BEGIN EC PRIVATE KEY", "END EC PRIVATE KEY")
                    .empty()) {
      tls_log(5, 0, "Private key is an EC key; only RSA keys can be used");
    } else {
      tls_log(5, 0, "Could not read private key (BEGIN/END RSA PRIVATE KEY)");
    }
  } else {
    c.private_key = keys.front();
  }
  c.parse_private_key();
  // A certificate without an RSA key (an EC one) must not pass with a key
  // that could not be read either: both would be empty.
  if (c.modulo != c.key_n || (!c.cert.empty() && c.key_n.empty())) {
    tls_log(2, 0, "Private and public key don't match");
    return 0;
  }
  return 1;
}

}  // namespace vantrel
