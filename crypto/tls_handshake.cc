// TLS handshake: message framing and reassembly, the per-side state
// machine, Finished, and the client side (RFC 2246 and RFC 5246, section
// 7.4).

#include <arpa/inet.h>

#include "crypto/cert_store.h"
#include "crypto/digest.h"
#include "crypto/p256.h"
#include "crypto/tls.h"
#include "crypto/tls_internal.h"
#include "crypto/tls_log.h"
#include "crypto/x25519.h"
#include "foundation/format.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

// The suites a client offers, in its order: for TLS 1.2, and for a client
// that offers TLS 1.0 or SSL 3.0 at most.
str const tls12_suites(
    "\xc0\x2f\xc0\x30\xcc\xa8\xc0\x13\xc0\x14\x00\x9c\x00\x9d\x00\x2f\x00\x35", 18);
str const legacy_suites("\x00\x2f\x00\x35\x00\x04\x00\x05", 8);
// RFC 8446 4.1.3: the end of a server random that marks a downgrade to TLS
// 1.1 or below by a server that speaks TLS 1.2.
str const downgrade_marker("DOWNGRD\x00", 8);

}  // namespace

// ---- field reader -------------------------------------------------------------

str hs_reader::fixed(int n) {
  if (n < 0 || pos + n > body.length()) {
    overrun = true;
    str out = body.midstr(pos);
    pos = body.length();
    return out;
  }
  str out = body.midstr(pos, n);
  pos += n;
  return out;
}

int hs_reader::number(int n) {
  str bytes = fixed(n);
  int v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  return v;
}

str hs_reader::vector(int length_bytes) {
  int n = number(length_bytes);
  if (overrun) return str();
  return fixed(n);
}

bool read_certificate_list(str const& body, str_list& chain) {
  hs_reader r{body};
  str list = r.vector(3);
  hs_reader entries{list};
  while (entries.pos < list.length() && !entries.overrun) {
    str der = entries.vector(3);
    if (!der.empty()) chain.push_back(der);
  }
  return !r.overrun && !entries.overrun;
}

str three_bytes(int n) {
  str out;
  out += static_cast<char>((n >> 16) & 0xff);
  out += static_cast<char>((n >> 8) & 0xff);
  out += static_cast<char>(n & 0xff);
  return out;
}

str two_byte_length(int n) {
  str out;
  out += static_cast<char>((n >> 8) & 0xff);
  out += static_cast<char>(n & 0xff);
  return out;
}

// ---- framing --------------------------------------------------------------------

void tls::send_handshake(int type, str const& body) {
  str message;
  message += static_cast<char>(type);
  message += three_bytes(body.length());
  message += body;
  if (type != 0) handshake_messages += message;
  send_record(22, message);
}

void tls::process_handshake(str const& data) {
  handshake_input += data;
  while (!alerted() && handshake_input.length() > 3) {
    int type = handshake_input[0];
    int length = (handshake_input[1] << 16) | (handshake_input[2] << 8) | handshake_input[3];
    if (length > tls_max_handshake_message) {
      log(3, str_format("%sHandshake message of %d bytes is too long", str::arg_str(description),
                        str::arg_int(length)));
      fail(tls_decode_error);
      return;
    }
    if (handshake_input.length() < length + 4) break;
    str message = handshake_input.leftstr(length + 4);
    str body = message.midstr(4);
    handshake_input = handshake_input.midstr(length + 4);
    dispatch_handshake(type, message, body);
  }
}

// Each message is taken only in the state of its side that expects it.
void tls::dispatch_handshake(int type, str const& message, str const& body) {
  bool server = is_server();
  // No renegotiation: a HelloRequest is ignored, a new ClientHello is
  // declined with a warning; anything else after completion is out of place.
  if (!server && type == 0 && hs_state != state::failed) {
    trace("process_hello_request", body, true);
    return;
  }
  if (hs_state == state::complete) {
    if (server && type == 1) {
      send_alert(tls_no_renegotiation, 1);
      return;
    }
  }
  bool expected = false;
  switch (hs_state) {
    case state::expect_client_hello:
      expected = server && type == 1;
      break;
    case state::expect_server_hello:
      expected = !server && type == 2;
      break;
    case state::expect_server_certificate:
      expected = !server && type == 11;
      break;
    case state::expect_server_key_exchange:
      expected = !server && type == 12;
      break;
    case state::expect_certificate_request_or_done:
      expected = !server && (type == 13 || type == 14);
      break;
    case state::expect_server_hello_done:
      expected = !server && type == 14;
      break;
    case state::expect_client_certificate_or_key_exchange:
      expected = server && (type == 11 || type == 16);
      break;
    case state::expect_client_key_exchange:
      expected = server && type == 16;
      break;
    case state::expect_certificate_verify:
      expected = server && type == 15;
      break;
    case state::expect_finished:
      expected = type == 20;
      break;
    default:
      break;
  }
  if (!expected) {
    log(3, str_format("%sUnexpected handshake message %d", str::arg_str(description),
                      str::arg_int(type)));
    fail(tls_unexpected_message);
    return;
  }
  // The transcript takes every message; Finished and CertificateVerify only
  // after they have been checked against the transcript before them.
  if (type != 20 && type != 15) handshake_messages += message;
  switch (type) {
    case 1:
      process_client_hello(body);
      break;
    case 2:
      process_server_hello(body);
      break;
    case 12:
      process_server_key_exchange(body);
      break;
    case 11:
      if (server) {
        process_client_certificate(body);
      } else {
        process_server_certificate(body);
      }
      break;
    case 13:
      process_certificate_request(body);
      break;
    case 14:
      process_server_hello_done(body);
      break;
    case 15:
      process_certificate_verify(body);
      if (!alerted()) handshake_messages += message;
      break;
    case 16:
      process_client_key_exchange(body);
      break;
    case 20:
      if (!process_finished(body)) return;
      handshake_messages += message;
      if (finished_pending) {
        send_change_cipher_spec();
        send_finished();
      }
      hs_state = state::complete;
      if (server && !session_resumed) store_session();
      break;
  }
}

// ---- Finished -------------------------------------------------------------------

void tls::send_finished() {
  finished_pending = false;
  str verify_data = compute_finished(true);
  trace("send_finished", verify_data, false);
  send_handshake(20, verify_data);
}

bool tls::process_finished(str const& body) {
  trace("process_finished", body, false);
  peer_finished = true;
  str expected = compute_finished(false);
  int diff = body.length() ^ expected.length();
  for (int i = 0; i < expected.length(); ++i) diff |= body[i] ^ expected[i];
  if (diff != 0) {
    log(3, str_format("%sFinished failed", str::arg_str(description)));
    // Nothing but the alert leaves after a failed Finished.
    output.clear();
    fail(tls_decrypt_error);
    return false;
  }
  return true;
}

// ---- client side ----------------------------------------------------------------

void tls::set_client_version(int minor) {
  highest_minor = minor <= tls_ssl3 ? tls_ssl3 : minor >= tls_1_2 ? tls_1_2 : tls_1_0;
  client_hello_version = str(static_cast<char>(3), static_cast<char>(highest_minor));
}

void tls::resume_from(tls const& previous) {
  if (previous.is_server() || !previous.handshake_complete() || previous.session_id.empty() ||
      previous.parameters.master_secret.length() != 48)
    return;
  offered_session_id = previous.session_id;
  offered_suite = previous.cipher_suite;
  offered_master_secret = previous.parameters.master_secret;
  offered_extended_master_secret = previous.use_extended_master_secret;
  // The session's version is offered again (below 1.2 also as the highest).
  if (client_hello_version.empty() && previous.version.length() == 2 && previous.version[1] < tls_1_2)
    set_client_version(previous.version[1]);
  resumed_version = previous.version;
}

void tls::set_client_suites(str const& suites) {
  offered_suites.clear();
  for (int i = 0; i + 1 < suites.length(); i += 2) {
    if (tls_suite_supported(suites.midstr(i, 2))) offered_suites += suites.midstr(i, 2);
  }
}

void tls::start_client() {
  parameters.entity = 1;
  hs_state = state::expect_server_hello;
  send_client_hello();
}

void tls::send_client_hello() {
  if (client_hello_version.length() != 2) set_client_version(highest_minor);
  bool const offer_12 = highest_minor >= tls_1_2;
  // RFC 5246 E.1: the record of a TLS 1.2 ClientHello says 3.1 for old
  // servers; the hello itself names the highest version.
  version = offer_12 ? str("\x03\x01", 2) : client_hello_version;
  parameters.client_random = random_bytes(32);
  session_id = offered_session_id;
  if (offered_suites.empty()) offered_suites = offer_12 ? tls12_suites : legacy_suites;
  str body = client_hello_version + parameters.client_random;
  body += static_cast<char>(session_id.length());
  body += session_id;
  body += two_byte_length(offered_suites.length());
  body += offered_suites;
  body += str("\x01\x00", 2);
  if (offer_12) {
    str const extensions = client_hello_extensions();
    body += two_byte_length(extensions.length());
    body += extensions;
  } else if (!server_name.empty()) {
    // RFC 6066, section 3: one host_name entry.
    int n = server_name.length();
    body += two_byte_length(n + 9);
    body += str("\x00\x00", 2);
    body += two_byte_length(n + 5);
    body += two_byte_length(n + 3);
    body += str("\x00", 1);
    body += two_byte_length(n);
    body += server_name;
  }
  trace("send_client_hello", body, false);
  send_handshake(1, body);
}

void tls::process_server_hello(str const& body) {
  trace("process_server_hello", body, false);
  hs_reader r{body};
  str server_version = r.fixed(2);
  int const chosen = server_version[0] == 3 ? server_version[1] : -1;
  bool const known = chosen == tls_ssl3 || chosen == tls_1_0 || chosen == tls_1_2;
  if (!known || chosen > highest_minor || chosen < lowest_minor) {
    log(5, str_format("%sServer chose version %d.%d", str::arg_str(description),
                      str::arg_int(server_version[0]), str::arg_int(server_version[1])));
    fail(tls_protocol_version);
    return;
  }
  version = server_version;
  parameters.server_random = r.fixed(32);
  session_id = r.vector(1);
  cipher_suite = r.fixed(2);
  int compression = r.number(1);
  str extensions;
  if (r.pos < body.length()) extensions = r.vector(2);
  if (r.overrun || session_id.length() > 32 || r.pos != body.length()) {
    fail(tls_decode_error);
    return;
  }
  if (!read_server_hello_extensions(extensions)) return;
  if (highest_minor >= tls_1_2 && chosen < tls_1_2 && parameters.server_random.rightstr(8) == downgrade_marker) {
    log(3, str_format("%sServer signals a downgrade", str::arg_str(description)));
    fail(tls_illegal_parameter);
    return;
  }
  // The server must pick one of the offered suites, one that suits the
  // version, and no compression.
  bool offered = false;
  for (int i = 0; i + 1 < offered_suites.length(); i += 2) {
    if (offered_suites.midstr(i, 2) == cipher_suite) offered = true;
  }
  if (!offered || !tls_suite_allowed(cipher_suite, chosen) || compression != 0) {
    log(3, str_format("%sServer chose a suite that was not offered", str::arg_str(description)));
    fail(tls_illegal_parameter);
    return;
  }
  // Abbreviated handshake only when the server echoed the offered id.
  if (!offered_session_id.empty() && session_id == offered_session_id) {
    // RFC 7627 5.3: a session resumes with the master secret's binding.
    if (cipher_suite != offered_suite || offered_master_secret.length() != 48 ||
        version != resumed_version ||
        use_extended_master_secret != offered_extended_master_secret) {
      fail(offered_extended_master_secret != use_extended_master_secret ? tls_handshake_failure
                                                                        : tls_illegal_parameter);
      return;
    }
    parameters.master_secret = offered_master_secret;
    session_resumed = true;
    hs_state = state::expect_change_cipher_spec;
    return;
  }
  hs_state = state::expect_server_certificate;
}

void tls::process_server_certificate(str const& body) {
  trace("process_certificate", body, true);
  str_list chain;
  if (!read_certificate_list(body, chain)) {
    fail(tls_decode_error);
    return;
  }
  if (chain.empty()) {
    fail(tls_unknown_ca);
    return;
  }
  certificate c(str(verify ? cert_type_server : cert_type_default), chain, str());
  server_info.clear();
  str_list names = c.get_domain();
  str looked_at;
  if (verify && !server_name.empty()) {
    for (str const& name : names) {
      looked_at += ' ';
      looked_at += name;
      if (match_certificate_name(name, server_name) ||
          (!alternative_name.empty() && match_certificate_name(name, alternative_name))) {
        server_info = name;
        break;
      }
    }
    // An address literal is matched against the iPAddress entries.
    unsigned char address[16];
    int family = server_name.contains(':') ? AF_INET6 : AF_INET;
    if (server_info.empty() && !c.get_modulo().empty() &&
        inet_pton(family, server_name.c_str(), address) == 1) {
      str wanted(address, family == AF_INET ? 4 : 16);
      for (str const& ip : get_ip_names(c.get_extensions())) {
        if (ip == wanted) server_info = server_name;
      }
    }
  } else if (!verify && !names.empty()) {
    server_info = names.front();
  }
  if (server_info.empty()) {
    log(5, str_format("Certificate for %s could not be verified against%s",
                      str::arg_str(server_name), str::arg_str(looked_at)));
    // The server's own certificate (a name that does not match, an issuer
    // we do not know) is kept, so that the owner can report it for approval.
    rejected_certificate = chain.front();
    fail(tls_certificate_unknown);
    return;
  }
  if (c.get_modulo().empty() || c.get_exponent().empty() || c.get_exponent().length() >= 5) {
    rejected_certificate = chain.back();
    fail(tls_unsupported_certificate);
    return;
  }
  connection_certificate = c;
  hs_state = tls_suite(cipher_suite).ecdhe ? state::expect_server_key_exchange
                                           : state::expect_certificate_request_or_done;
}

void tls::process_certificate_request(str const& body) {
  trace("certificate_request", body, true);
  received_certificate_request = body;
  hs_state = state::expect_server_hello_done;
}

void tls::process_server_hello_done(str const& body) {
  trace("process_server_hello_done", body, true);
  if (!body.empty()) {
    fail(tls_decode_error);
    return;
  }
  if (connection_certificate.get_modulo().empty() ||
      connection_certificate.get_exponent().empty()) {
    fail(tls_unknown_ca);
    return;
  }
  if (tls_suite(cipher_suite).ecdhe && server_key_exchange_params.empty()) {
    fail(tls_unexpected_message);
    return;
  }
  bool requested = !received_certificate_request.empty();
  if (requested) send_client_certificate();
  bool certificate_sent = !received_certificate_request.empty();
  if (!send_client_key_exchange()) return;
  if (certificate_sent) send_certificate_verify();
  received_certificate_request.clear();
  send_change_cipher_spec();
  send_finished();
  hs_state = state::expect_change_cipher_spec;
}

// The CertificateRequest: types, (TLS 1.2) signature schemes, CA names.
void tls::send_client_certificate() {
  certificate own = get_certificate(cert_type_domain, certificate_domain);
  str issuer = own.get_issuer();
  hs_reader r{received_certificate_request};
  str types = r.vector(1);
  certificate_request_schemes = is_tls12() ? r.vector(2) : str();
  str list;
  bool rsa_sign = false;
  for (int i = 0; i < types.length(); ++i) rsa_sign |= types[i] == 1;
  if (is_tls12() && choose_signature_scheme(certificate_request_schemes) == 0) rsa_sign = false;
  if (rsa_sign && !own.get_key_d().empty()) {
    hs_reader names{r.vector(2)};
    while (names.pos < names.body.length() && !names.overrun) {
      str name = names.vector(2);
      str content = asn1_take(0x30, name);
      if (!issuer.empty() && content.to_lower() == issuer.to_lower()) {
        for (str const& der : own.get_cert()) {
          list += three_bytes(der.length());
          list += der;
        }
        break;
      }
    }
  }
  if (list.empty()) received_certificate_request.clear();
  str body = three_bytes(list.length()) + list;
  trace("send_certificate", body, true);
  send_handshake(11, body);
}

// RSA: PKCS #1 block type 2 around the pre-master secret (RFC 5246
// 7.4.7.1); ECDHE: the own point (RFC 8422 5.7). The master secret follows
// the message, which the extended master secret's transcript includes.
bool tls::send_client_key_exchange() {
  if (tls_suite(cipher_suite).ecdhe) {
    str point;
    if (group == tls_group_x25519) {
      ecdhe_private = random_bytes(32);
      point = x25519_base(ecdhe_private);
    } else {
      ecdhe_private = p256_private_key();
      point = p256_public_key(ecdhe_private);
    }
    str shared = ecdhe_shared_secret(server_key_exchange_params);
    ecdhe_private.clear();
    if (shared.empty() || point.empty()) {
      log(3, str_format("%sServer key exchange point is not usable", str::arg_str(description)));
      fail(tls_illegal_parameter);
      return false;
    }
    str body = str(static_cast<char>(point.length()), 1) + point;
    trace("send_client_key_exchange", body, true);
    send_handshake(16, body);
    compute_master_secret(shared);
    return true;
  }
  str n = connection_certificate.get_modulo();
  str e = connection_certificate.get_exponent();
  str pre_master = client_hello_version + random_bytes(46);
  int padding = n.length() - 48 - 3;
  if (padding < 8) {
    fail(tls_unsupported_certificate);
    return false;
  }
  str block("\x00\x02", 2);
  while (padding > 0) {
    str bytes = random_bytes(padding);
    for (int i = 0; i < bytes.length() && padding > 0; ++i) {
      if (bytes[i] == 0) continue;
      block += static_cast<char>(bytes[i]);
      --padding;
    }
  }
  block += str("\x00", 1);
  block += pre_master;
  rsa_keypair key;
  rsa_set_public_key(key, e, n);
  str encrypted = rsa_public(key, block);
  str body = is_ssl3() ? encrypted : two_byte_length(encrypted.length()) + encrypted;
  trace("send_client_key_exchange", body, false);
  send_handshake(16, body);
  compute_master_secret(pre_master);
  return true;
}

void tls::send_certificate_verify() {
  certificate own = get_certificate(cert_type_domain, certificate_domain);
  rsa_keypair key;
  rsa_set_private_key(key, own.get_key_d(), own.get_key_e(), own.get_key_n(), own.get_key_p(),
                      own.get_key_q());
  str body;
  if (is_tls12()) {
    // RFC 5246 7.4.8: a scheme the server asked for, over the transcript.
    int const scheme = choose_signature_scheme(certificate_request_schemes);
    str const signature = sign_with_scheme(scheme, key, handshake_messages);
    body = two_byte_length(scheme) + two_byte_length(signature.length()) + signature;
  } else {
    str signature = tls_pkcs1_sign(key, own.get_key_n().length(), certificate_verify_hash());
    body = two_byte_length(signature.length()) + signature;
  }
  trace("send_certificate_verify", body, true);
  send_handshake(15, body);
}

// ---- names ----------------------------------------------------------------------

// RFC 6125, section 6.4.3: the wildcard stands for exactly one whole label.
bool match_certificate_name(str const& name, str const& host) {
  if (host.empty() || name.empty()) return false;
  if (name.equal_nocase(host)) return true;
  if (name.length() < 3 || name[0] != '*' || name[1] != '.') return false;
  int dot = 0;
  while (dot < host.length() && host[dot] != '.') ++dot;
  if (dot == 0 || dot >= host.length()) return false;
  str parent = host.midstr(dot + 1);
  str wanted = name.midstr(2);
  // The parent domain must itself have at least two labels.
  if (!wanted.contains('.')) return false;
  return parent.equal_nocase(wanted);
}

}  // namespace vantrel
