// Fuzz target: the TLS 1.2 handshake messages and extensions. The first
// byte picks the stage, the rest stands for what the peer sends there:
//   0  a fresh server reads a ClientHello: version 3.3, a fixed random and an
//      empty session id, then the fuzzed suites, compression methods and
//      extensions;
//   1  a client that offered TLS 1.2 reads a ServerHello: version 3.3, a
//      fixed random, then the fuzzed session id, suite, compression and
//      extensions;
//   2  a client that took a genuine ServerHello and Certificate of an
//      engine server (ECDHE suite) reads fuzzed handshake messages
//      (ServerKeyExchange, CertificateRequest, ServerHelloDone ...);
//   3  a server that answered a genuine TLS 1.2 ClientHello reads fuzzed
//      handshake messages (Certificate, ClientKeyExchange, CertificateVerify
//      ...).
// Handshake data travels in plaintext records of up to 16384 bytes.

#include <cstddef>
#include <cstdint>

#include "crypto/cert_store.h"
#include "crypto/tls.h"

using namespace vantrel;

namespace {

str handshake_records(str const& data) {
  str records;
  for (int offset = 0; offset < data.length(); offset += 16384) {
    str fragment = data.midstr(offset, 16384);
    records += str("\x16\x03\x03", 3);
    records += static_cast<char>(fragment.length() >> 8);
    records += static_cast<char>(fragment.length() & 0xff);
    records += fragment;
  }
  return records;
}

str message(int type, str const& body) {
  str m;
  m += static_cast<char>(type);
  m += static_cast<char>((body.length() >> 16) & 0xff);
  m += static_cast<char>((body.length() >> 8) & 0xff);
  m += static_cast<char>(body.length() & 0xff);
  return m + body;
}

// The first `count` records of a byte stream.
str first_records(str const& bytes, int count) {
  int pos = 0;
  for (int i = 0; i < count && bytes.length() - pos >= 5; ++i)
    pos += 5 + ((bytes[pos + 3] << 8) | bytes[pos + 4]);
  return bytes.leftstr(pos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static bool ready = [] {
    certificate_store::init();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  int const stage = data[0] % 4;
  str const payload(data + 1, static_cast<int>(size) - 1);
  str const fixed_random('\x5a', 32);
  tls client, server;
  client.verify_certs(false);
  client.set_server_name("fuzz.example.test");
  switch (stage) {
    case 0:
      (void)server.read(handshake_records(
          message(1, str("\x03\x03", 2) + fixed_random + str("\x00", 1) + payload)));
      (void)server.write(str());
      break;
    case 1:
      client.start_client();
      (void)client.write(str());
      (void)client.read(handshake_records(message(2, str("\x03\x03", 2) + fixed_random + payload)));
      (void)client.write(str());
      break;
    case 2: {
      client.start_client();
      (void)server.read(client.write(str()));
      // ServerHello and Certificate, each in its own record.
      (void)client.read(first_records(server.write(str()), 2));
      (void)client.read(handshake_records(payload));
      (void)client.write(str());
      break;
    }
    default:
      client.start_client();
      (void)server.read(client.write(str()));
      (void)server.write(str());
      (void)server.read(handshake_records(payload));
      (void)server.write(str());
      break;
  }
  return 0;
}
