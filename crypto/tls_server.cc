// TLS handshake, server side: ClientHello with the version choice, server
// name indication and session resumption, the server's first flight,
// client certificates and their CertificateVerify, and the
// ClientKeyExchange, RSA or ECDHE (RFC 2246 and RFC 5246, 7.4).

#include "crypto/cert_store.h"
#include "crypto/digest.h"
#include "crypto/tls.h"
#include "crypto/tls_internal.h"
#include "crypto/tls_log.h"
#include "foundation/format.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

mutex distinguished_names_mutex;
str_list& distinguished_names() {
  static str_list names;  // guarded by distinguished_names_mutex
  return names;
}

// Whether the suite list (2 bytes per entry) holds `suite`.
bool suite_listed(str const& suites, str const& suite) {
  for (int i = 0; i + 1 < suites.length(); i += 2) {
    if (suites.midstr(i, 2) == suite) return true;
  }
  return false;
}

}  // namespace

void tls::set_distinguished_names(str_list const& names) {
  mutex_guard guard(distinguished_names_mutex, "set_distinguished_names", __LINE__);
  distinguished_names() = names;
}

void tls::process_client_hello(str const& body) {
  trace("process_client_hello", body, false);
  hs_reader r{body};
  client_hello_version = r.fixed(2);
  int offered = (client_hello_version[0] << 8) | client_hello_version[1];
  // The highest version both speak: TLS 1.2 for 3.3 and later, TLS 1.0 for
  // 3.1 and 3.2, SSL 3.0 for 3.0; then the lowest version accepted.
  int const chosen = offered >= 0x0303 ? tls_1_2 : offered >= 0x0301 ? tls_1_0 : tls_ssl3;
  if (offered < 0x0300 || chosen < lowest_minor) {
    log(7, str_format("%sSSL version %d.%d is not supported", str::arg_str(description),
                      str::arg_int(client_hello_version[0]), str::arg_int(client_hello_version[1])));
    fail(tls_protocol_version);
    return;
  }
  version = str(static_cast<char>(3), static_cast<char>(chosen));
  parameters.client_random = r.fixed(32);
  session_id = r.vector(1);
  str suites = r.vector(2);
  str compression = r.vector(1);
  str extensions;
  if (!r.overrun && r.pos < body.length()) extensions = r.vector(2);
  if (r.overrun || session_id.length() > 32 || suites.length() % 2 != 0 ||
      compression.empty()) {
    fail(tls_decode_error);
    return;
  }
  if (!compression.contains(0)) {
    fail(tls_handshake_failure);
    return;
  }
  // RFC 7507: a client that falls back below the version both speak.
  if (suite_listed(suites, str("\x56\x00", 2)) && chosen < tls_1_2) {
    log(5, str_format("%sClient falls back to version %d.%d", str::arg_str(description),
                      str::arg_int(client_hello_version[0]), str::arg_int(client_hello_version[1])));
    fail(tls_inappropriate_fallback);
    return;
  }
  if (!read_client_hello_extensions(extensions)) return;
  // The extended master secret is defined for TLS, not SSL 3.0.
  if (is_ssl3()) use_extended_master_secret = false;

  if (is_tls12()) {
    cipher_suite = choose_suite(suites);
  } else {
    for (int i = 0; i + 1 < suites.length(); i += 2) {
      str suite = suites.midstr(i, 2);
      // The client's order decides, among the RSA suites (a server answers
      // old clients as it always did).
      if (tls_suite_allowed(suite, chosen) && !tls_suite(suite).ecdhe && cipher_suite.empty())
        cipher_suite = suite;
    }
  }
  // RFC 5746: the client asked for the renegotiation_info answer (by the
  // signalling suite 00 FF or the extension); renegotiation itself is never
  // accepted.
  if (suite_listed(suites, str("\x00\xff", 2))) secure_renegotiation = true;
  if (session_enabled && !session_id.empty()) {
    str cached_suite, cached_master, cached_version;
    bool cached_extended = false;
    {
      mutex_guard guard(tls_sessions_mutex, "process_client_hello", __LINE__);
      resume_cached_session(session_id, cached_suite, cached_master, cached_version,
                            cached_extended);
    }
    // The cached suite must be among the offered ones (RFC 2246, 7.4.1.2),
    // the version the same, and a session with the extended master secret
    // resumes only with it (RFC 7627 5.3; one without it gets a full
    // handshake when the client now asks for it).
    if (cached_master.length() == 48 && suite_listed(suites, cached_suite) &&
        cached_version == version && cached_extended == use_extended_master_secret) {
      cipher_suite = cached_suite;
      parameters.master_secret = cached_master;
      session_resumed = true;
      log(7, str_format("%sResuming session %h", str::arg_str(description),
                        str::arg_str(session_id)));
      send_server_hello();
      send_change_cipher_spec();
      send_finished();
      hs_state = state::expect_change_cipher_spec;
      return;
    }
    if (cached_master.length() == 48 && cached_extended && !use_extended_master_secret) {
      log(5, str_format("%sSession %h was bound to its handshake", str::arg_str(description),
                        str::arg_str(session_id)));
      fail(tls_handshake_failure);
      return;
    }
    log(7, str_format("%sSession %h not found", str::arg_str(description), str::arg_str(session_id)));
  }
  session_id.clear();
  if (cipher_suite.empty()) {
    log(5, str_format("%sNo common cipher suite in client hello", str::arg_str(description)));
    fail(tls_handshake_failure);
    return;
  }
  connection_certificate = get_certificate(cert_type_domain, certificate_domain);
  if (connection_certificate.get_key_d().empty() || connection_certificate.get_modulo().empty()) {
    log(2, str_format("%sNo certificate with a private key to present", str::arg_str(description)));
    fail(tls_handshake_failure);
    return;
  }
  rsa_set_private_key(private_key, connection_certificate.get_key_d(),
                      connection_certificate.get_key_e(), connection_certificate.get_key_n(),
                      connection_certificate.get_key_p(), connection_certificate.get_key_q());
  if (!certificate_domain.empty()) {
    log(7, str_format("%sReceived client hello for domain %s", str::arg_str(description),
                      str::arg_str(certificate_domain)));
  }
  send_server_hello();
  send_server_certificate();
  if (tls_suite(cipher_suite).ecdhe) {
    send_server_key_exchange();
    if (alerted()) return;
  }
  bool asked = false;
  if (request_certificate) {
    mutex_guard guard(distinguished_names_mutex, "process_client_hello", __LINE__);
    asked = !distinguished_names().empty();
  }
  if (asked) send_certificate_request();
  send_hello_done();
  hs_state = asked ? state::expect_client_certificate_or_key_exchange
                   : state::expect_client_key_exchange;
}

void tls::send_server_hello() {
  parameters.server_random = random_bytes(32);
  if (session_id.empty() && session_enabled) session_id = random_bytes(32);
  str body = version + parameters.server_random;
  if (session_enabled) {
    body += static_cast<char>(session_id.length());
    body += session_id;
  } else {
    body += str("\x00", 1);
  }
  body += cipher_suite;
  body += str("\x00", 1);
  str const extensions = server_hello_extensions();
  if (!extensions.empty()) body += two_byte_length(extensions.length()) + extensions;
  trace("send_server_hello", body, false);
  send_handshake(2, body);
}

void tls::send_server_certificate() {
  str list;
  for (str const& der : connection_certificate.get_cert()) {
    list += three_bytes(der.length());
    list += der;
  }
  str body = three_bytes(list.length()) + list;
  trace("send_certificate", body, true);
  send_handshake(11, body);
}

void tls::send_certificate_request() {
  str list;
  {
    mutex_guard guard(distinguished_names_mutex, "send_certificate_request", __LINE__);
    for (str const& name : distinguished_names()) {
      str sequence = der_wrap(0x30, name);
      list += two_byte_length(sequence.length());
      list += sequence;
    }
  }
  str body("\x01\x01", 2);
  if (is_tls12()) {
    // RFC 5246 7.4.4: the schemes a CertificateVerify may use.
    str const schemes = two_byte_length(tls_scheme_rsa_pkcs1_sha256) +
                        two_byte_length(tls_scheme_rsa_pss_rsae_sha256) +
                        two_byte_length(tls_scheme_rsa_pkcs1_sha384) +
                        two_byte_length(tls_scheme_rsa_pkcs1_sha1);
    body += two_byte_length(schemes.length()) + schemes;
  }
  body += two_byte_length(list.length()) + list;
  trace("send_certificate", body, true);
  send_handshake(13, body);
}

void tls::send_hello_done() {
  trace("send_hello_done", str(), true);
  send_handshake(14, str());
}

void tls::process_client_certificate(str const& body) {
  trace("process_certificate", body, true);
  str_list chain;
  if (!read_certificate_list(body, chain)) {
    fail(tls_decode_error);
    return;
  }
  hs_state = state::expect_client_key_exchange;
  if (chain.empty()) return;
  client_certificate_sent = true;
  certificate c(str(cert_type_client), chain, str());
  str_list names = c.get_domain();
  if (names.empty() || c.get_modulo().empty()) {
    log(4, "Client certificate was present, but could not be verified and therefore was ignored");
    // The client's own certificate is kept, so that the owner can report it
    // for approval; the handshake goes on without it.
    rejected_certificate = chain.front();
    return;
  }
  log(9, str_format("Client cert domain %s", str::arg_str(names.front())));
  // Taken only once its CertificateVerify proves the client holds the key.
  client_certificate_name = names.front();
  client_certificate_n = c.get_modulo();
  client_certificate_e = c.get_exponent();
}

// RFC 2246, section 7.4.8: the signature over the handshake hashes so far.
void tls::process_certificate_verify(str const& body) {
  trace("process_certificate_verify", body, true);
  hs_reader r{body};
  int const scheme = is_tls12() ? r.number(2) : 0;
  str signature = r.vector(2);
  if (r.overrun) {
    fail(tls_decode_error);
    return;
  }
  hs_state = state::expect_change_cipher_spec;
  if (client_certificate_n.empty()) return;  // the chain was not trusted
  bool good = false;
  if (is_tls12()) {
    bool const asked = scheme == tls_scheme_rsa_pkcs1_sha256 ||
                       scheme == tls_scheme_rsa_pss_rsae_sha256 ||
                       scheme == tls_scheme_rsa_pkcs1_sha384 || scheme == tls_scheme_rsa_pkcs1_sha1;
    good = asked && check_with_scheme(scheme, client_certificate_e, client_certificate_n, signature,
                                      handshake_messages);
  } else {
    str block = rsa_verify(client_certificate_e, client_certificate_n, signature);
    str hash = certificate_verify_hash();
    int k = client_certificate_n.length();
    str expected("\x01", 1);
    expected += str('\xff', k - 3 - hash.length() > 0 ? k - 3 - hash.length() : 0);
    expected += str("\x00", 1);
    expected += hash;
    int diff = block.length() ^ expected.length();
    for (int i = 0; i < expected.length(); ++i) diff |= block[i] ^ expected[i];
    good = diff == 0 && signature.length() == k && k >= hash.length() + 11;
  }
  if (!good) {
    log(3, str_format("%sClient certificate signature does not verify", str::arg_str(description)));
    fail(tls_decrypt_error);
    return;
  }
  client_info = client_certificate_name;
}

void tls::process_client_key_exchange(str const& body) {
  trace("process_client_key_exchange", body, false);
  tls_suite_info const suite = tls_suite(cipher_suite);
  if (!suite.known) {
    log(1, str_format("%sUnknown Cipher", str::arg_str(description)));
    fail(tls_handshake_failure);
    return;
  }
  hs_state = client_certificate_sent ? state::expect_certificate_verify
                                     : state::expect_change_cipher_spec;
  if (suite.ecdhe) {
    // RFC 8422 5.7: the client's point.
    hs_reader r{body};
    str const point = r.vector(1);
    if (r.overrun || r.pos != body.length()) {
      fail(tls_decode_error);
      return;
    }
    str const shared = ecdhe_shared_secret(point);
    ecdhe_private.clear();
    if (shared.empty()) {
      log(3, str_format("%sClient key exchange point is not usable", str::arg_str(description)));
      fail(tls_illegal_parameter);
      return;
    }
    compute_master_secret(shared);
    return;
  }
  str encrypted = body;
  if (!is_ssl3()) {
    hs_reader r{body};
    encrypted = r.vector(2);
    if (r.overrun || r.pos != body.length()) {
      fail(tls_decode_error);
      return;
    }
  }
  // RFC 5246, section 7.4.7.1: a badly formed block is not reported; a
  // random secret stands in for it, so the Finished check fails instead.
  str block = rsa_private(private_key, encrypted);
  str stand_in = random_bytes(48);
  int k = connection_certificate.get_modulo().length();
  int n = block.length();
  int bad = (n != k - 1) | (block[0] != 2) | (n < 59);
  if (!bad) {
    bad |= block[n - 49] != 0;
    for (int i = 1; i < n - 49; ++i) bad |= block[i] == 0;
    str got_version = block.midstr(n - 48, 2);
    // TLS 1.2 checks the offered version only; older peers sent either.
    bad |= got_version != client_hello_version && (is_tls12() || got_version != version);
  }
  compute_master_secret(bad ? stand_in : block.rightstr(48));
}

}  // namespace vantrel
