#pragma once
// `tls`: one endpoint of one TLS connection (SSL 3.0 and TLS 1.0, RSA key
// exchange, RC4-MD5, RC4-SHA, AES128-SHA and AES256-SHA), either side. It
// never touches a socket: the owner feeds it received bytes with `read`,
// calls `write` (with empty data when it has nothing to send) after every
// `read` and sends what `write` returns, and closes once `alerted` is true.
// An endpoint has no lock: one thread at a time. Shared between endpoints are
// only the session cache (`tls_sessions_mutex`), the certificate store and
// the CA name list of certificate requests (each guarded by its own lock).

#include <cstdint>

#include "crypto/aes.h"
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
  tls_internal_error = 80,
  tls_no_renegotiation = 100,
};

class tls {
 public:
  struct security_parameters_t {
    int entity = 0;           // 0 server, 1 client
    int bulk_cipher = 0;      // 0 none, 1 RC4, 2 AES-128, 3 AES-256
    int block_size = 1;       // 1 or 16
    int is_block_cipher = 0;  // 0 or 1
    int mac_algorithm = 0;    // 0 none, 1 MD5, 2 SHA-1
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
  };

  // Where the handshake stands; each received message is accepted only in
  // the state that expects it.
  enum class state : int {
    expect_client_hello,
    expect_server_hello,
    expect_server_certificate,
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
  // Client: the protocol version offered, 0 for SSL 3.0 or 1 for TLS 1.0
  // (the default). Call before `start_client`.
  void set_client_version(int minor);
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
  // Whether the last handshake resumed a cached session.
  bool resumed() const { return session_resumed; }
  // The description of the last alert received (-1 for none).
  int received_alert() const { return last_received_alert; }
  // SSL 3.0 computations apply (version 3.0, or no version yet).
  bool is_ssl3() const;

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
  str client_certificate_name;  // server: first name of a verified chain
  str client_certificate_n;     // server: key of the received client chain
  str client_certificate_e;
  bool client_certificate_sent = false;  // server: a non-empty chain arrived
  bool secure_renegotiation = false;     // server: answer RFC 5746 signalling
};

// The TLS 1.0 pseudo-random function (RFC 2246, section 5).
str tls_prf(str const& secret, str const& label, str const& seed, int length);
// Cipher suite table lookups: 1 for the four supported suites.
bool tls_suite_supported(str const& suite);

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
