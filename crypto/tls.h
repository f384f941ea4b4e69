#pragma once
// `tls`: one endpoint of one TLS connection, either side: TLS 1.2 (RFC 5246;
// ECDHE over X25519 or P-256 signed with RSA, or RSA key exchange; AES-GCM
// and AES-CBC suites; extended master secret, secure renegotiation
// signalling, server name) and, for old peers and only when the lowest
// version allows, TLS 1.0 and SSL 3.0 (RSA key exchange; RC4-MD5, RC4-SHA,
// AES128-SHA and AES256-SHA). It
// never touches a socket: the owner feeds it received bytes with `read`,
// calls `write` (with empty data when it has nothing to send) after every
// `read` and sends what `write` returns, and closes once `alerted` is true.
// An endpoint has no lock: one thread at a time. Shared between endpoints are
// only the session cache (`tls_sessions_mutex`), the certificate store and
// the CA name list of certificate requests (each guarded by its own lock).

#include <cstdint>

#include "crypto/aes.h"
#include "crypto/chacha20_poly1305.h"
#include "crypto/gcm.h"
#include "crypto/hmac.h"
#include "crypto/rc4.h"
#include "crypto/rsa.h"
#include "crypto/x509.h"
#include "foundation/mutex.h"
#include "foundation/str.h"
#include "foundation/timeout.h"

namespace vantrel {

// Alert descriptions (RFC 2246, section 7.2).
enum tls_alert : int {
  tls_close_notify = 0,
  tls_unexpected_message = 10,
  tls_bad_record_mac = 20,
  tls_record_overflow = 22,
  tls_handshake_failure = 40,
  tls_unsupported_certificate = 43,
  tls_certificate_unknown = 46,
  tls_illegal_parameter = 47,
  tls_unknown_ca = 48,
  tls_decode_error = 50,
  tls_decrypt_error = 51,
  tls_protocol_version = 70,
  tls_insufficient_security = 71,
  tls_internal_error = 80,
  tls_inappropriate_fallback = 86,
  tls_no_renegotiation = 100,
  tls_unsupported_extension = 110,
};

// Protocol versions by their minor number (major 3).
enum tls_version_minor : int {
  tls_ssl3 = 0,
  tls_1_0 = 1,
  tls_1_2 = 3,
};

class tls {
 public:
  struct security_parameters_t {
    int entity = 0;           // 0 server, 1 client
    // 0 none, 1 RC4, 2 AES-128-CBC, 3 AES-256-CBC, 4 AES-128-GCM,
    // 5 AES-256-GCM, 6 ChaCha20-Poly1305
    int bulk_cipher = 0;
    int block_size = 1;       // 1 or 16
    int is_block_cipher = 0;  // 0 or 1
    int mac_algorithm = 0;    // 0 none (or AEAD), 1 MD5, 2 SHA-1
    str master_secret;        // 48 bytes once computed
    str client_random;        // 32 bytes
    str server_random;        // 32 bytes
    str client_write_mac_secret;
    str server_write_mac_secret;
  };

  // A cached session of the server side.
  struct session {
    timeout expiry_timer;  // removes the entry when it fires
    str cipher_suite;
    str master_secret;
    str version;                          // 2 bytes
    bool extended_master_secret = false;  // RFC 7627
  };

  // Where the handshake stands; each received message is accepted only in
  // the state that expects it.
  enum class state : int {
    expect_client_hello,
    expect_server_hello,
    expect_server_certificate,
    expect_server_key_exchange,
    expect_certificate_request_or_done,
    expect_server_hello_done,
    expect_client_certificate_or_key_exchange,
    expect_client_key_exchange,
    expect_certificate_verify,
    expect_change_cipher_spec,
    expect_finished,
    complete,
    failed,
  };

  // A server endpoint that has sent nothing.
  tls();

  void set_domain(int d) { domain = d; }
  void set_description(str const& text);
  void verify_certs(bool on) { verify = on; }
  void enable_session(bool on) { session_enabled = on; }
  void request_client_certificate(bool on) { request_certificate = on; }
  // Replaces the CA names (Name contents) sent in certificate requests.
  static void set_distinguished_names(str_list const& names);
  void set_server_name(str const& name) { server_name = name; }
  void set_alternative_name(str const& name) { alternative_name = name; }
  // Client: the highest protocol version offered, by its minor number:
  // 0 SSL 3.0, 1 TLS 1.0 or 3 TLS 1.2 (the default). Call before
  // `start_client`.
  void set_client_version(int minor);
  // Either side: the lowest version accepted (0 SSL 3.0, the default; 1 TLS
  // 1.0; 3 TLS 1.2). A peer that offers or picks less is refused with
  // protocol_version.
  void set_lowest_version(int minor) { lowest_minor = minor; }
  // The setting text of a lowest version ("ssl3", "1.0" or "1.2"; "1.1"
  // counts as 1.2, the next one this engine speaks) as a minor number;
  // `fallback` for anything else.
  static int parse_version_setting(str const& text, int fallback);
  // Client: offer the session of an earlier, completed client connection to
  // the same server; the abbreviated handshake follows when the server
  // takes it. Call before `start_client`.
  void resume_from(tls const& previous);
  // Client: restricts the offered suites to those of `suites` (2 bytes
  // each, in order of preference) that the engine supports. Call before
  // `start_client`.
  void set_client_suites(str const& suites);
  // Makes the endpoint a client and queues the ClientHello.
  void start_client();

  // Processes every whole record of the received bytes; returns the
  // application data they carried.
  str read(str const& data);
  // Queues application data (sent once the handshake is complete) and
  // returns every byte ready for the peer.
  str write(str const& data);
  // Queues an alert record (level 1 warning, 2 fatal).
  void send_alert(int description, int level);

  // True after this side sent an alert other than close_notify, or received
  // a fatal alert: the owner closes the connection.
  bool alerted() const { return alert_sent || peer_alert; }
  bool is_server() const { return parameters.entity == 0; }
  bool certificate_rejected() const { return !rejected_certificate.empty(); }
  str get_rejected_certificate() const { return rejected_certificate; }
  str get_client_info() const { return client_info; }
  str get_server_info() const { return server_info; }
  // Both Finished messages are verified.
  bool handshake_complete() const { return hs_state == state::complete; }
  state get_state() const { return hs_state; }
  str get_cipher_suite() const { return cipher_suite; }
  str get_session_id() const { return session_id; }
  str get_version() const { return version; }
  // "TLS 1.2", "TLS 1.0" or "SSL 3.0" once the version is chosen, else empty.
  str get_version_name() const;
  // The version and suite for a status line ("TLS 1.2
  // TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"), empty before the handshake
  // has completed.
  str describe() const;
  // The negotiated key exchange group (29 X25519, 23 P-256), 0 for none.
  int get_group() const { return group; }
  // Whether the master secret is bound to the handshake (RFC 7627).
  bool extended_master_secret() const { return use_extended_master_secret; }
  // Whether the last handshake resumed a cached session.
  bool resumed() const { return session_resumed; }
  // The description of the last alert received (-1 for none).
  int received_alert() const { return last_received_alert; }
  // SSL 3.0 computations apply (version 3.0, or no version yet).
  bool is_ssl3() const;
  // TLS 1.2 computations apply.
  bool is_tls12() const { return version.length() == 2 && version[0] == 3 && version[1] >= 3; }

 private:
  friend struct tls_internal;

  // The keyed digest states of one direction's record MAC, made from the
  // MAC secret when first needed and again whenever the secret changes.
  struct record_mac {
    bool keyed = false;
    str secret;
    hmac_md5_key md5;
    hmac_sha1_key sha1;
  };

  // record layer
  void process_record(int type, uint8_t const* header, uint8_t const* fragment, int length);
  // Decrypts a protected fragment into `out` (its length is the fragment's)
  // and checks padding and MAC; returns the plaintext length, or -1 for a
  // bad record.
  int open_record(int type, uint8_t const* header, uint8_t const* fragment, int length,
                  uint8_t* out);
  void deliver(int type, str const& data);
  void process_alert(str const& data);
  void process_change_cipher_spec(str const& data);
  void send_record(int type, str const& data);
  void send_change_cipher_spec();
  // The record MAC (16 or 20 bytes into `out`) over the sequence number,
  // type, version (`version_length` bytes), length and data.
  void compute_mac(bool sending, int type, uint8_t const* header_version, int version_length,
                   uint8_t const* sequence, uint8_t const* data, int length, uint8_t* out);
  void fail(int description);
  void trace(char const* label, str const& data, bool show_bytes) const;
  void log(int level, str const& message) const;

  // handshake, both sides
  void send_handshake(int type, str const& body);
  void process_handshake(str const& data);
  void dispatch_handshake(int type, str const& message, str const& body);
  void send_finished();
  bool process_finished(str const& body);

  // TLS 1.2 pieces (tls12.cc)
  str client_hello_extensions() const;
  // Reads the ClientHello extensions; false after an alert.
  bool read_client_hello_extensions(str const& extensions);
  str server_hello_extensions() const;
  bool read_server_hello_extensions(str const& extensions);
  // The server's choice among the client's suites for the chosen version.
  str choose_suite(str const& suites) const;
  void send_server_key_exchange();
  void process_server_key_exchange(str const& body);
  // The signature scheme the peer accepts and this side can make, 0 for none.
  int choose_signature_scheme(str const& peer_schemes) const;
  // Signs or checks the data with a scheme (RFC 8446 4.2.3 codes).
  str sign_with_scheme(int scheme, rsa_keypair const& key, str const& data) const;
  bool check_with_scheme(int scheme, str const& e, str const& n, str const& signature,
                         str const& data) const;
  // The ECDHE shared secret from the peer's point; empty on a bad point.
  str ecdhe_shared_secret(str const& peer_point) const;

  // client side
  void send_client_hello();
  void process_server_hello(str const& body);
  void process_server_certificate(str const& body);
  void process_certificate_request(str const& body);
  void process_server_hello_done(str const& body);
  void send_client_certificate();
  bool send_client_key_exchange();
  void send_certificate_verify();

  // server side
  void process_client_hello(str const& body);
  void process_client_certificate(str const& body);
  void process_client_key_exchange(str const& body);
  void process_certificate_verify(str const& body);
  void send_server_hello();
  void send_server_certificate();
  void send_certificate_request();
  void send_hello_done();

  // keys
  void compute_master_secret(str const& pre_master_secret);
  // TLS 1.2: the expansion with the suite's hash (SHA-256 or SHA-384).
  str prf12(str const& secret, str const& label, str const& seed, int length) const;
  // The suite's hash of the transcript so far.
  str transcript_hash() const;
  void perform_change_cipher_spec();
  str compute_finished(bool own_side) const;
  str certificate_verify_hash() const;
  void store_session();

  str input;
  str pending_output;
  str output;
  str application_input;
  certificate connection_certificate;
  rsa_keypair private_key;
  cipher_rc4 read_rc4;
  cipher_rc4 write_rc4;
  aes read_aes;
  aes write_aes;
  aes_gcm read_gcm;
  aes_gcm write_gcm;
  chacha20_poly1305 read_chacha;
  chacha20_poly1305 write_chacha;
  // AEAD: the implicit part of the nonce (GCM, 4 bytes) or the IV the
  // sequence number is XORed into (ChaCha20-Poly1305, 12 bytes).
  str read_salt;
  str write_salt;
  record_mac read_mac;
  record_mac write_mac;
  security_parameters_t parameters;
  str write_sequence;
  str read_sequence;
  str version;
  str handshake_input;
  str session_id;
  str description;
  str client_info;
  str server_info;
  bool verify = true;
  bool session_enabled = false;
  bool finished_pending = true;
  bool peer_finished = false;
  bool read_active = false;
  bool write_active = false;
  bool alert_sent = false;
  str received_certificate_request;
  str certificate_domain;
  str server_name;
  str alternative_name;
  int domain = 0;
  bool request_certificate = false;
  bool close_notify_sent = false;
  str cipher_suite;
  str handshake_messages;
  str rejected_certificate;

  state hs_state = state::expect_client_hello;
  bool keys_derived = false;
  bool peer_alert = false;
  bool session_resumed = false;
  int last_received_alert = -1;
  str client_hello_version;  // as offered in the ClientHello
  str offered_suites;        // client: the suites of the ClientHello
  str offered_session_id;    // client: the id offered for resumption
  str offered_suite;         // client: the suite of that session
  str offered_master_secret;
  str resumed_version;       // client: the version of that session
  str client_certificate_name;  // server: first name of a verified chain
  str client_certificate_n;     // server: key of the received client chain
  str client_certificate_e;
  bool client_certificate_sent = false;  // server: a non-empty chain arrived
  bool secure_renegotiation = false;     // server: answer RFC 5746 signalling

  int lowest_minor = tls_ssl3;      // the lowest version accepted
  int highest_minor = tls_1_2;      // client: the highest version offered
  int group = 0;                    // ECDHE group of the connection
  str ecdhe_private;                // own ECDHE secret (empty once used)
  str peer_schemes;                 // signature schemes the peer accepts (2 bytes each)
  str peer_groups;                  // server: the client's groups (2 bytes each)
  bool client_groups_sent = false;  // server: the client sent supported_groups
  bool client_schemes_sent = false; // server: the client sent signature_algorithms
  bool point_formats_sent = false;  // server: the client sent ec_point_formats
  bool use_extended_master_secret = false;
  bool offered_extended_master_secret = false;  // client: the resumed session's
  str certificate_request_schemes;  // client: schemes of a 1.2 CertificateRequest
  int client_verify_scheme = 0;     // server: scheme asked for (1.2)
  str server_key_exchange_params;   // client: the signed ECDHE parameters
};

// The suite's standard name (TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256),
// or its hex code when unknown.
str tls_suite_name(str const& suite);
// Named groups and signature schemes (RFC 8446 4.2.7 and 4.2.3).
constexpr int tls_group_secp256r1 = 23;
constexpr int tls_group_x25519 = 29;
constexpr int tls_scheme_rsa_pkcs1_sha1 = 0x0201;
constexpr int tls_scheme_rsa_pkcs1_sha256 = 0x0401;
constexpr int tls_scheme_rsa_pkcs1_sha384 = 0x0501;
constexpr int tls_scheme_rsa_pkcs1_sha512 = 0x0601;
constexpr int tls_scheme_rsa_pss_rsae_sha256 = 0x0804;
constexpr int tls_scheme_rsa_pss_rsae_sha384 = 0x0805;

// The TLS 1.0 pseudo-random function (RFC 2246, section 5).
str tls_prf(str const& secret, str const& label, str const& seed, int length);
// Whether the engine speaks the suite at all (any version).
bool tls_suite_supported(str const& suite);
// Whether the suite may be used under the version (minor number): RC4 only
// below TLS 1.2, ECDHE and GCM only in TLS 1.2.
bool tls_suite_allowed(str const& suite, int minor);
// One suite's properties; `known` false for suites the engine lacks.
struct tls_suite_info {
  bool known = false;
  bool ecdhe = false;        // ECDHE_RSA key exchange, else RSA
  int bulk_cipher = 0;       // as security_parameters_t
  int mac_algorithm = 0;
  int key_length = 0;
  bool sha384 = false;       // TLS 1.2 PRF hash
  bool tls12_only = false;
  bool before_tls12_only = false;
  char const* name = "";
};
tls_suite_info tls_suite(str const& suite);

// The session cache of the server side.
extern mutex tls_sessions_mutex;
// Lifetime in seconds of a cache entry; the caller holds tls_sessions_mutex.
int get_session_duration();
int sessions_size();
// Timer callback: removes the entry of the session id.
void session_delete(str const& id);
// The queue that runs the expiry timers (the control queue by default).
void set_session_timer_queue(timeout_queue* queue);

// Name matching of a certificate name against a host name (ASCII case
// ignored): equal, or "*." followed by the host name's parent domain when
// the host has exactly one more label.
bool match_certificate_name(str const& name, str const& host);

}  // namespace vantrel
