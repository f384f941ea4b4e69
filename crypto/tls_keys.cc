// TLS secrets: the pseudo-random function, master secret, key block,
// Finished and CertificateVerify hashes for SSL 3.0, TLS 1.0 and TLS 1.2
// (with the suite's SHA-256 or SHA-384 expansion), and the server's session
// cache.

#include <map>

#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/tls.h"
#include "crypto/tls_internal.h"
#include "crypto/tls_log.h"
#include "foundation/format.h"

namespace vantrel {

namespace {

// SSL 3.0 step labels "A", "BB", "CCC", ...
str ssl3_label(int step) { return str(static_cast<char>('A' + step), step + 1); }

str pad(int byte, int n) { return str(static_cast<unsigned char>(byte), n); }

// SSL 3.0 expansion: MD5(secret + SHA-1(label + secret + seed)) per step.
str ssl3_expand(str const& secret, str const& seed, int length) {
  str out;
  for (int step = 0; out.length() < length && step < 26; ++step)
    out += md5_raw(secret + sha1_raw(ssl3_label(step) + secret + seed));
  return out.leftstr(length);
}

}  // namespace

str tls_prf(str const& secret, str const& label, str const& seed, int length) {
  int l = secret.length();
  int h = l / 2;
  str s1 = secret.leftstr(l - h);
  str s2 = secret.midstr(h);
  str text = label + seed;
  return str_xor(p_md5(s1, text, length).leftstr(length), p_sha1(s2, text, length).leftstr(length));
}

// The RSA pre-master secret is its block's last 48 bytes; an ECDHE one is
// the whole shared secret. TLS 1.2 with the extended master secret binds it
// to the transcript so far (RFC 7627 section 4).
void tls::compute_master_secret(str const& pre_master_secret) {
  str p = pre_master_secret.rightstr(48);
  str randoms = parameters.client_random + parameters.server_random;
  if (is_tls12()) {
    parameters.master_secret = use_extended_master_secret
                                   ? prf12(p, "extended master secret", transcript_hash(), 48)
                                   : prf12(p, "master secret", randoms, 48);
    return;
  }
  if (use_extended_master_secret && !is_ssl3()) {
    str const& h = handshake_messages;
    parameters.master_secret = tls_prf(p, "extended master secret", md5_raw(h) + sha1_raw(h), 48);
    return;
  }
  parameters.master_secret =
      is_ssl3() ? ssl3_expand(p, randoms, 48) : tls_prf(p, "master secret", randoms, 48);
}

void tls::perform_change_cipher_spec() {
  trace("perform_change_cipher_spec", cipher_suite, true);
  tls_suite_info const suite = tls_suite(cipher_suite);
  parameters.bulk_cipher = suite.bulk_cipher;
  parameters.mac_algorithm = suite.mac_algorithm;
  parameters.is_block_cipher = suite.bulk_cipher == 2 || suite.bulk_cipher == 3 ? 1 : 0;
  parameters.block_size = parameters.is_block_cipher ? 16 : 1;
  keys_derived = true;
  if (parameters.bulk_cipher == 0) return;
  bool const aead = parameters.bulk_cipher >= 4;
  int m = parameters.mac_algorithm == 1 ? 16 : parameters.mac_algorithm == 2 ? 20 : 0;
  int k = suite.key_length;
  // IVs: the 4-byte implicit nonce part of GCM; CBC below TLS 1.2 only
  // (TLS 1.2 records carry their own).
  int v = parameters.bulk_cipher == 6 ? 12 : aead ? 4 : parameters.is_block_cipher && !is_tls12() ? 16 : 0;
  int n = 2 * (m + k + v);
  str randoms = parameters.server_random + parameters.client_random;
  str const& master = parameters.master_secret;
  str block = is_tls12()  ? prf12(master, "key expansion", randoms, n)
              : is_ssl3() ? ssl3_expand(master, randoms, n)
                          : tls_prf(master, "key expansion", randoms, n);
  parameters.client_write_mac_secret = block.midstr(0, m);
  parameters.server_write_mac_secret = block.midstr(m, m);
  str client_key = block.midstr(2 * m, k);
  str server_key = block.midstr(2 * m + k, k);
  str client_iv = block.midstr(2 * m + 2 * k, v);
  str server_iv = block.midstr(2 * m + 2 * k + v, v);
  bool server = is_server();
  str const& own_key = server ? server_key : client_key;
  str const& peer_key = server ? client_key : server_key;
  if (parameters.bulk_cipher == 1) {
    write_rc4.set_key(own_key);
    read_rc4.set_key(peer_key);
  } else if (parameters.bulk_cipher == 6) {
    (void)write_chacha.set_key(own_key);
    (void)read_chacha.set_key(peer_key);
    write_salt = server ? server_iv : client_iv;
    read_salt = server ? client_iv : server_iv;
  } else if (aead) {
    (void)write_gcm.set_key(own_key);
    (void)read_gcm.set_key(peer_key);
    write_salt = server ? server_iv : client_iv;
    read_salt = server ? client_iv : server_iv;
  } else {
    int bits = k * 8;
    str const zero_iv('\0', 16);
    write_aes.setup(bits, aes::mode_cbc);
    read_aes.setup(bits, aes::mode_cbc);
    write_aes.set_encrypt_key(own_key, v > 0 ? (server ? server_iv : client_iv) : zero_iv);
    read_aes.set_decrypt_key(peer_key, v > 0 ? (server ? client_iv : server_iv) : zero_iv);
  }
  write_sequence = str('\0', 8);
  read_sequence = str('\0', 8);
}

// SSL 3.0, section 5.6.9; TLS 1.0, section 7.4.9.
str tls::compute_finished(bool own_side) const {
  bool server_side = own_side == is_server();
  str const& h = handshake_messages;
  str const& m = parameters.master_secret;
  if (is_tls12()) {
    return prf12(m, server_side ? "server finished" : "client finished", transcript_hash(), 12);
  }
  if (is_ssl3()) {
    str sender = server_side ? str("SRVR") : str("CLNT");
    str md5_inner = md5_raw(h + sender + m + pad(0x36, 48));
    str sha_inner = sha1_raw(h + sender + m + pad(0x36, 40));
    return md5_raw(m + pad(0x5c, 48) + md5_inner) + sha1_raw(m + pad(0x5c, 40) + sha_inner);
  }
  return tls_prf(m, server_side ? "server finished" : "client finished",
                 md5_raw(h) + sha1_raw(h), 12);
}

// The hashes a CertificateVerify signs: the transcript so far (SSL 3.0 mixes
// in the master secret, section 5.6.8).
str tls::certificate_verify_hash() const {
  str const& h = handshake_messages;
  if (is_ssl3()) {
    str const& m = parameters.master_secret;
    return md5_raw(m + pad(0x5c, 48) + md5_raw(h + m + pad(0x36, 48))) +
           sha1_raw(m + pad(0x5c, 40) + sha1_raw(h + m + pad(0x36, 40)));
  }
  return md5_raw(h) + sha1_raw(h);
}

str tls_pkcs1_sign(rsa_keypair const& key, int modulus_length, str const& data) {
  int fill = modulus_length - 3 - data.length();
  if (fill < 8) return str();
  str block("\x00\x01", 2);
  block += str('\xff', fill);
  block += str("\x00", 1);
  block += data;
  str signature = rsa_private(key, block);
  if (signature.length() < modulus_length)
    signature = str('\0', modulus_length - signature.length()) + signature;
  return signature;
}

// ---- session cache -----------------------------------------------------------

mutex tls_sessions_mutex;

namespace {

std::map<str, tls::session>& sessions() {
  static std::map<str, tls::session> map;  // guarded by tls_sessions_mutex
  return map;
}

timeout_queue* session_queue = nullptr;

void arm_expiry(str const& id, tls::session& s) {
  timeout_queue& queue = session_queue ? *session_queue : ctrl_timeout_queue;
  s.expiry_timer.callback(queue, static_cast<int64_t>(get_session_duration()) * 1000000000LL,
                          callback_argument(session_delete, id));
}

}  // namespace

void set_session_timer_queue(timeout_queue* queue) { session_queue = queue; }

int get_session_duration() {
  tls_sessions_mutex.must_own("get_session_duration", __LINE__);
  return 12000 / (static_cast<int>(sessions().size()) + 10) + 5;
}

int sessions_size() {
  mutex_guard guard(tls_sessions_mutex, "sessions_size", __LINE__);
  return static_cast<int>(sessions().size());
}

void session_delete(str const& id) {
  mutex_guard guard(tls_sessions_mutex, "session_delete", __LINE__);
  sessions().erase(id);
}

void resume_cached_session(str const& id, str& suite, str& master_secret, str& version,
                           bool& extended_master_secret) {
  auto it = sessions().find(id);
  if (it == sessions().end()) return;
  suite = it->second.cipher_suite;
  master_secret = it->second.master_secret;
  version = it->second.version;
  extended_master_secret = it->second.extended_master_secret;
  arm_expiry(id, it->second);
}

// Cached once the full handshake has completed with both Finished checked.
void tls::store_session() {
  if (!session_enabled || session_id.empty() || parameters.master_secret.length() != 48) return;
  mutex_guard guard(tls_sessions_mutex, "process_client_key_exchange", __LINE__);
  tls::session& s = sessions()[session_id];
  s.cipher_suite = cipher_suite;
  s.master_secret = parameters.master_secret;
  s.version = version;
  s.extended_master_secret = use_extended_master_secret;
  arm_expiry(session_id, s);
}

}  // namespace vantrel
