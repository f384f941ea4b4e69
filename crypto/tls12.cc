// TLS 1.2 pieces of the engine: the suite table, the hello extensions
// (server name, supported groups, point formats, signature algorithms,
// extended master secret, renegotiation info), the ECDHE ServerKeyExchange
// of both sides and the RSA signature schemes (RFC 5246, RFC 8422, RFC 7627,
// RFC 5746, RFC 6066; the scheme codes of RFC 8446 section 4.2.3).

#include "crypto/cert_store.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/p256.h"
#include "crypto/rsa_signature.h"
#include "crypto/tls.h"
#include "crypto/tls_internal.h"
#include "crypto/tls_log.h"
#include "crypto/x25519.h"
#include "foundation/format.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

struct suite_row {
  int code;
  tls_suite_info info;
};

// bulk: 1 RC4, 2 AES-128-CBC, 3 AES-256-CBC, 4 AES-128-GCM, 5 AES-256-GCM,
// 6 ChaCha20-Poly1305;
// mac: 0 AEAD, 1 MD5, 2 SHA-1.
suite_row const suite_rows[] = {
    {0xc02f, {true, true, 4, 0, 16, false, true, false, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"}},
    {0xc030, {true, true, 5, 0, 32, true, true, false, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"}},
    {0xcca8, {true, true, 6, 0, 32, false, true, false, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"}},
    // Also in TLS 1.0 (RFC 4492), which a client meets at old servers.
    {0xc013, {true, true, 2, 2, 16, false, false, false, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"}},
    {0xc014, {true, true, 3, 2, 32, false, false, false, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"}},
    {0x009c, {true, false, 4, 0, 16, false, true, false, "TLS_RSA_WITH_AES_128_GCM_SHA256"}},
    {0x009d, {true, false, 5, 0, 32, true, true, false, "TLS_RSA_WITH_AES_256_GCM_SHA384"}},
    {0x002f, {true, false, 2, 2, 16, false, false, false, "TLS_RSA_WITH_AES_128_CBC_SHA"}},
    {0x0035, {true, false, 3, 2, 32, false, false, false, "TLS_RSA_WITH_AES_256_CBC_SHA"}},
    {0x0004, {true, false, 1, 1, 16, false, false, true, "TLS_RSA_WITH_RC4_128_MD5"}},
    {0x0005, {true, false, 1, 2, 16, false, false, true, "TLS_RSA_WITH_RC4_128_SHA"}},
};

int suite_code(str const& suite) {
  return suite.length() == 2 ? (suite[0] << 8) | suite[1] : -1;
}

str two_bytes(int v) { return two_byte_length(v); }

str extension(int type, str const& data) { return two_bytes(type) + two_bytes(data.length()) + data; }

// The schemes this engine signs and checks, in its order of preference.
int const own_schemes[] = {tls_scheme_rsa_pss_rsae_sha256, tls_scheme_rsa_pkcs1_sha256,
                           tls_scheme_rsa_pss_rsae_sha384, tls_scheme_rsa_pkcs1_sha384,
                           tls_scheme_rsa_pkcs1_sha512,    tls_scheme_rsa_pkcs1_sha1};

bool scheme_known(int scheme) {
  for (int s : own_schemes)
    if (s == scheme) return true;
  return false;
}

hash_kind scheme_hash(int scheme) {
  switch (scheme) {
    case tls_scheme_rsa_pkcs1_sha1:
      return hash_kind::sha1;
    case tls_scheme_rsa_pkcs1_sha384:
    case tls_scheme_rsa_pss_rsae_sha384:
      return hash_kind::sha384;
    case tls_scheme_rsa_pkcs1_sha512:
      return hash_kind::sha512;
    default:
      return hash_kind::sha256;
  }
}

bool scheme_pss(int scheme) {
  return scheme == tls_scheme_rsa_pss_rsae_sha256 || scheme == tls_scheme_rsa_pss_rsae_sha384;
}

bool listed16(str const& list, int value) {
  for (int i = 0; i + 1 < list.length(); i += 2)
    if (((list[i] << 8) | list[i + 1]) == value) return true;
  return false;
}

str own_scheme_list() {
  str out;
  for (int s : own_schemes) out += two_bytes(s);
  return out;
}

}  // namespace

tls_suite_info tls_suite(str const& suite) {
  int const code = suite_code(suite);
  for (suite_row const& row : suite_rows)
    if (row.code == code) return row.info;
  return tls_suite_info{};
}

bool tls_suite_supported(str const& suite) { return tls_suite(suite).known; }

bool tls_suite_allowed(str const& suite, int minor) {
  tls_suite_info const s = tls_suite(suite);
  if (!s.known) return false;
  if (minor >= tls_1_2) return !s.before_tls12_only;
  // ECDHE is defined for TLS, not for SSL 3.0.
  return !s.tls12_only && !(s.ecdhe && minor == tls_ssl3);
}

str tls_suite_name(str const& suite) {
  tls_suite_info const s = tls_suite(suite);
  if (s.known) return str(s.name);
  return str_format("%h", str::arg_str(suite));
}

int tls::parse_version_setting(str const& text, int fallback) {
  str const t = text.trim(str(" \t")).to_lower();
  if (t == "ssl3" || t == "3.0" || t == "ssl3.0") return tls_ssl3;
  if (t == "1.0" || t == "tls1.0" || t == "tls1") return tls_1_0;
  if (t == "1.1" || t == "1.2" || t == "tls1.2" || t == "tls1.1") return tls_1_2;
  return fallback;
}

str tls::get_version_name() const {
  if (version.length() != 2 || version[0] != 3) return str();
  if (version[1] == 0) return str("SSL 3.0");
  return str_format("TLS 1.%d", str::arg_int(version[1] - 1));
}

str tls::describe() const {
  if (hs_state != state::complete) return str();
  return get_version_name() + str(" ") + tls_suite_name(cipher_suite);
}

str tls::prf12(str const& secret, str const& label, str const& seed, int length) const {
  str const text = label + seed;
  str out = tls_suite(cipher_suite).sha384 ? p_sha384(secret, text, length)
                                           : p_sha256(secret, text, length);
  return out.leftstr(length);
}

str tls::transcript_hash() const {
  return tls_suite(cipher_suite).sha384 ? sha384_raw(handshake_messages)
                                        : sha256_raw(handshake_messages);
}

// ---- suites and schemes ------------------------------------------------------

// The server's order for TLS 1.2: forward secrecy first, then AEAD. An
// ECDHE suite needs a group both sides have; every suite needs a signature
// scheme or (RSA key exchange) none.
str tls::choose_suite(str const& suites) const {
  bool const common_group = !client_groups_sent || listed16(peer_groups, tls_group_x25519) ||
                            listed16(peer_groups, tls_group_secp256r1);
  bool const can_sign = choose_signature_scheme(peer_schemes) != 0;
  for (suite_row const& row : suite_rows) {
    str const code = two_bytes(row.code);
    if (!listed16(suites, row.code) || !tls_suite_allowed(code, tls_1_2)) continue;
    if (row.info.ecdhe && !(common_group && can_sign)) continue;
    return code;
  }
  return str();
}

int tls::choose_signature_scheme(str const& schemes) const {
  // RFC 5246 7.4.1.4.1: without the extension a peer takes {sha1, rsa}.
  str const offered = schemes.empty() ? two_bytes(tls_scheme_rsa_pkcs1_sha1) : schemes;
  for (int s : own_schemes)
    if (listed16(offered, s)) return s;
  return 0;
}

str tls::sign_with_scheme(int scheme, rsa_keypair const& key, str const& data) const {
  hash_kind const h = scheme_hash(scheme);
  str const digest = hash_of(h, data);
  return scheme_pss(scheme) ? rsa_pss_sign_digest(key, h, digest)
                            : rsa_pkcs1_sign_digest(key, h, digest);
}

bool tls::check_with_scheme(int scheme, str const& e, str const& n, str const& signature,
                            str const& data) const {
  if (!scheme_known(scheme)) return false;
  hash_kind const h = scheme_hash(scheme);
  str const digest = hash_of(h, data);
  return scheme_pss(scheme) ? rsa_pss_verify_digest(h, digest, signature, e, n)
                            : rsa_pkcs1_verify_digest(h, digest, signature, e, n);
}

str tls::ecdhe_shared_secret(str const& peer_point) const {
  if (group == tls_group_x25519) return x25519(ecdhe_private, peer_point);
  if (group == tls_group_secp256r1) return p256_shared_secret(ecdhe_private, peer_point);
  return str();
}

namespace {

// A fresh key pair of the group: the private part and the point to send.
void make_ecdhe_key(int group, str& private_key, str& point) {
  if (group == tls_group_x25519) {
    private_key = random_bytes(32);
    point = x25519_base(private_key);
  } else {
    private_key = p256_private_key();
    point = p256_public_key(private_key);
  }
}

}  // namespace

// ---- client hello extensions ---------------------------------------------------

str tls::client_hello_extensions() const {
  str out;
  if (!server_name.empty()) {
    // RFC 6066, section 3: one host_name entry.
    str entry = str("\x00", 1) + two_bytes(server_name.length()) + server_name;
    out += extension(0, two_bytes(entry.length()) + entry);
  }
  str const groups = two_bytes(tls_group_x25519) + two_bytes(tls_group_secp256r1);
  out += extension(10, two_bytes(groups.length()) + groups);
  out += extension(11, str("\x01\x00", 2));  // uncompressed points only
  str const schemes = own_scheme_list();
  out += extension(13, two_bytes(schemes.length()) + schemes);
  out += extension(23, str());                 // extended_master_secret
  out += extension(0xff01, str("\x00", 1));    // renegotiation_info, empty
  return out;
}

bool tls::read_client_hello_extensions(str const& extensions) {
  hs_reader x{extensions};
  str seen;  // types met so far, 2 bytes each
  while (x.body.length() - x.pos >= 4) {
    int const type = x.number(2);
    str const data = x.vector(2);
    if (x.overrun) break;
    if (listed16(seen, type)) {
      log(3, str_format("%sClient hello repeats extension %d", str::arg_str(description),
                        str::arg_int(type)));
      fail(tls_decode_error);
      return false;
    }
    seen += two_bytes(type);
    hs_reader d{data};
    switch (type) {
      case 0: {  // server_name: the first name the store has a certificate for
        str const names = d.vector(2);
        hs_reader n{names};
        while (names.length() - n.pos > 2 && certificate_domain.empty()) {
          if (n.number(1) != 0) break;
          str const name = n.vector(2);
          if (n.overrun) break;
          if (has_certificate(cert_type_domain, name)) certificate_domain = name;
        }
        break;
      }
      case 10:  // supported_groups
        peer_groups = d.vector(2);
        client_groups_sent = true;
        break;
      case 11:  // ec_point_formats: uncompressed (0) must be there
        point_formats_sent = true;
        if (!d.vector(1).contains(0)) {
          fail(tls_illegal_parameter);
          return false;
        }
        break;
      case 13:  // signature_algorithms
        peer_schemes = d.vector(2);
        client_schemes_sent = true;
        break;
      case 23:  // extended_master_secret
        use_extended_master_secret = data.empty();
        break;
      case 0xff01:  // renegotiation_info: empty on a first handshake
        if (data.length() != 1 || data[0] != 0) {
          log(3, str_format("%sRenegotiation info of a first handshake is not empty",
                            str::arg_str(description)));
          fail(tls_handshake_failure);
          return false;
        }
        secure_renegotiation = true;
        break;
      default:
        break;
    }
  }
  return true;
}

str tls::server_hello_extensions() const {
  str out;
  if (secure_renegotiation) out += extension(0xff01, str("\x00", 1));
  if (use_extended_master_secret) out += extension(23, str());
  if (!is_tls12()) return out;
  if (point_formats_sent && tls_suite(cipher_suite).ecdhe) out += extension(11, str("\x01\x00", 2));
  return out;
}

// The server may answer only what was offered (RFC 5246 7.4.1.4).
bool tls::read_server_hello_extensions(str const& extensions) {
  hs_reader x{extensions};
  bool const offered_12 = highest_minor >= tls_1_2;
  use_extended_master_secret = false;
  while (x.body.length() - x.pos >= 4) {
    int const type = x.number(2);
    str const data = x.vector(2);
    if (x.overrun) {
      fail(tls_decode_error);
      return false;
    }
    bool const known = type == 0 || (offered_12 && (type == 11 || type == 23 || type == 0xff01));
    if (!known) {
      log(3, str_format("%sServer answered extension %d that was not offered",
                        str::arg_str(description), str::arg_int(type)));
      fail(tls_unsupported_extension);
      return false;
    }
    if (type == 0xff01 && (data.length() != 1 || data[0] != 0)) {
      fail(tls_handshake_failure);
      return false;
    }
    if (type == 23) use_extended_master_secret = data.empty() && !is_ssl3();
  }
  return true;
}

// ---- ServerKeyExchange ---------------------------------------------------------

// RFC 8422 5.4: curve type 3 (named_curve), the group, the point; then the
// scheme and the signature over both randoms and those parameters.
void tls::send_server_key_exchange() {
  // X25519 when the client named it; P-256 otherwise, also for a client
  // that named no groups (RFC 8422 5.1.1: it then takes the NIST curves).
  group = client_groups_sent && listed16(peer_groups, tls_group_x25519) ? tls_group_x25519
                                                                        : tls_group_secp256r1;
  str point;
  make_ecdhe_key(group, ecdhe_private, point);
  str const params = str("\x03", 1) + two_bytes(group) + str(static_cast<char>(point.length()), 1) + point;
  int const scheme = choose_signature_scheme(peer_schemes);
  str const signature = sign_with_scheme(
      scheme, private_key, parameters.client_random + parameters.server_random + params);
  if (signature.empty()) {
    log(2, str_format("%sThe key exchange could not be signed", str::arg_str(description)));
    fail(tls_internal_error);
    return;
  }
  str const body = params + two_bytes(scheme) + two_bytes(signature.length()) + signature;
  trace("send_server_key_exchange", body, true);
  send_handshake(12, body);
}

void tls::process_server_key_exchange(str const& body) {
  trace("process_server_key_exchange", body, true);
  hs_reader r{body};
  int const curve_type = r.number(1);
  int const named = r.number(2);
  str const point = r.vector(1);
  int const params_end = r.pos;
  // TLS 1.0 signs MD5 and SHA-1 of the same data with no scheme named.
  int const scheme = is_tls12() ? r.number(2) : 0;
  str const signature = r.vector(2);
  if (r.overrun || r.pos != body.length() || curve_type != 3) {
    fail(tls_decode_error);
    return;
  }
  if (named != tls_group_x25519 && named != tls_group_secp256r1) {
    log(3, str_format("%sServer chose group %d that was not offered", str::arg_str(description),
                      str::arg_int(named)));
    fail(tls_illegal_parameter);
    return;
  }
  if (is_tls12() && !listed16(own_scheme_list(), scheme)) {
    fail(tls_illegal_parameter);
    return;
  }
  str const signed_data = parameters.client_random + parameters.server_random + body.leftstr(params_end);
  bool good = false;
  if (is_tls12()) {
    good = check_with_scheme(scheme, connection_certificate.get_exponent(),
                             connection_certificate.get_modulo(), signature, signed_data);
  } else {
    str const hashes = md5_raw(signed_data) + sha1_raw(signed_data);
    str const n = connection_certificate.get_modulo();
    int const k = n.length();
    str expected("\x01", 1);
    expected += str('\xff', k - 3 - hashes.length() > 0 ? k - 3 - hashes.length() : 0);
    expected += str("\x00", 1);
    expected += hashes;
    str const block = rsa_verify(connection_certificate.get_exponent(), n, signature);
    int diff = block.length() ^ expected.length();
    for (int i = 0; i < expected.length(); ++i) diff |= block[i] ^ expected[i];
    good = diff == 0 && signature.length() == k && k >= hashes.length() + 11;
  }
  if (!good) {
    log(3, str_format("%sServer key exchange signature does not verify", str::arg_str(description)));
    fail(tls_decrypt_error);
    return;
  }
  group = named;
  server_key_exchange_params = point;
  hs_state = state::expect_certificate_request_or_done;
}

}  // namespace vantrel
