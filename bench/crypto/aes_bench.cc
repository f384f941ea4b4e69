// AES-128-CBC, AES-128 counter-mode and AES-128-GCM throughput over 8 KiB
// buffers in place (compare with `openssl speed -evp aes-128-cbc` with and
// without -decrypt, `-evp aes-128-ctr` and `-evp aes-128-gcm`), X25519 and
// P-256 key agreements per second (`openssl speed ecdhx25519 ecdhp256`), and the SRTP work of one 160-byte G.711
// payload: protecting it (counter set-up, key stream, 80-bit HMAC-SHA1 tag
// over header, payload and rollover counter) and unprotecting it (tag check,
// key stream), beside the cost of one sendto of the same 182-byte packet on
// loopback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "crypto/aes.h"
#include "crypto/aes_cm.h"
#include "crypto/gcm.h"
#include "crypto/hmac.h"
#include "crypto/p256.h"
#include "crypto/x25519.h"

namespace vantrel {
namespace {

constexpr int buffer_size = 8192;

void bm_aes128_cbc_encrypt(benchmark::State& state) {
  aes a;
  a.set_encrypt_key(str('k', 16), str('i', 16));
  uint8_t data[buffer_size] = {};
  for (auto _ : state) {
    a.cbc_encrypt(data, data, buffer_size);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_aes128_cbc_encrypt);

void bm_aes128_cbc_decrypt(benchmark::State& state) {
  aes a;
  a.set_decrypt_key(str('k', 16), str('i', 16));
  uint8_t data[buffer_size] = {};
  for (auto _ : state) {
    a.cbc_decrypt(data, data, buffer_size);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_aes128_cbc_decrypt);

void bm_aes128_cm(benchmark::State& state) {
  aes_cm_init();
  aes_cm_context c;
  aes_cm_set_key(c, str('k', 16), str('s', 14));
  uint8_t data[buffer_size] = {};
  for (auto _ : state) {
    c.counter.v8[14] = c.counter.v8[15] = 0;
    aes_cm_crypt(c, data, buffer_size);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_aes128_cm);

// Seal (encrypt and tag) with a 13-byte header as TLS records have.
void bm_aes128_gcm_seal(benchmark::State& state) {
  aes_gcm g;
  (void)g.set_key(str('k', 16));
  uint8_t nonce[12] = {};
  uint8_t aad[13] = {};
  uint8_t tag[16];
  uint8_t data[buffer_size] = {};
  for (auto _ : state) {
    g.seal(nonce, aad, 13, data, buffer_size, data, tag);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_aes128_gcm_seal);

// One key agreement: the shared secret from a peer's public value.
void bm_x25519(benchmark::State& state) {
  str const own = str('\x42', 32);
  str const peer = x25519_base(str('\x17', 32));
  for (auto _ : state) benchmark::DoNotOptimize(x25519(own, peer));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_x25519);

void bm_p256_ecdh(benchmark::State& state) {
  str const own = p256_private_key();
  str const peer = p256_public_key(p256_private_key());
  for (auto _ : state) benchmark::DoNotOptimize(p256_shared_secret(own, peer));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_p256_ecdh);

// One SRTP direction: RFC 3711 sections 4.1.1 and 4.2. IV = (salt << 16)
// XOR (SSRC << 64) XOR (index << 16); tag = the first 10 bytes of
// HMAC-SHA1(header | payload | ROC).
struct srtp_direction {
  aes_cm_context cipher;
  hmac_sha1_key auth;

  srtp_direction() {
    aes_cm_init();
    aes_cm_set_key(cipher, str('m', 16), str('n', 14));
    aes_cm_derive_srtp_keys(cipher, str('n', 14));
    auth.set_key(cipher.session_auth_key);
  }

  void set_counter(uint32_t ssrc, uint64_t index) {
    v128_copy_octet_string(cipher.counter, cipher.session_salt);
    for (int i = 0; i < 4; ++i)
      cipher.counter.v8[4 + i] ^= static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i)
      cipher.counter.v8[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
    cipher.counter.v8[14] = cipher.counter.v8[15] = 0;
  }

  void tag(uint8_t const* packet, int length, uint64_t index, uint8_t out[20]) const {
    uint8_t roc[4] = {0, 0, static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16)};
    auth.compute(packet, length, roc, 4, out);
  }

  // Header (12 bytes) and payload in, tag appended after them.
  void protect(uint8_t* packet, int payload, uint32_t ssrc, uint64_t index) {
    set_counter(ssrc, index);
    aes_cm_crypt(cipher, packet + 12, payload);
    uint8_t t[20];
    tag(packet, 12 + payload, index, t);
    std::memcpy(packet + 12 + payload, t, 10);
  }

  // False when the tag does not match; the payload is then left as it is.
  bool unprotect(uint8_t* packet, int payload, uint32_t ssrc, uint64_t index) {
    uint8_t t[20];
    tag(packet, 12 + payload, index, t);
    unsigned diff = 0;
    for (int i = 0; i < 10; ++i) diff |= t[i] ^ packet[12 + payload + i];
    if (diff != 0) return false;
    set_counter(ssrc, index);
    aes_cm_crypt(cipher, packet + 12, payload);
    return true;
  }
};

constexpr int g711_payload = 160;
constexpr int srtp_packet = 12 + g711_payload + 10;

void bm_srtp_protect_unprotect_160(benchmark::State& state) {
  srtp_direction sender, receiver;
  uint8_t packet[srtp_packet] = {0x80, 0x00};
  uint32_t ssrc = 0x12345678;
  uint64_t index = 1000;
  for (auto _ : state) {
    ++index;
    packet[2] = static_cast<uint8_t>(index >> 8);
    packet[3] = static_cast<uint8_t>(index);
    sender.protect(packet, g711_payload, ssrc, index);
    if (!receiver.unprotect(packet, g711_payload, ssrc, index)) {
      state.SkipWithError("tag mismatch");
      break;
    }
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_srtp_protect_unprotect_160);

void bm_srtp_protect_160(benchmark::State& state) {
  srtp_direction sender;
  uint8_t packet[srtp_packet] = {0x80, 0x00};
  uint64_t index = 1000;
  for (auto _ : state) {
    ++index;
    sender.protect(packet, g711_payload, 0x12345678, index);
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_srtp_protect_160);

// The cost of handing the same packet to the kernel: sendto on a UDP socket
// to a bound loopback socket that is never read (once its buffer is full
// the kernel drops the packets, which costs the sender nothing more).
void bm_udp_sendto_182(benchmark::State& state) {
  int receiver = socket(AF_INET, SOCK_DGRAM, 0);
  int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (receiver < 0 || sender < 0 ||
      bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("no loopback socket");
  } else {
    uint8_t packet[srtp_packet] = {0x80, 0x00};
    for (auto _ : state) {
      ssize_t sent = sendto(sender, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&address),
                            sizeof address);
      benchmark::DoNotOptimize(sent);
    }
    state.SetItemsProcessed(state.iterations());
  }
  if (receiver >= 0) close(receiver);
  if (sender >= 0) close(sender);
}
BENCHMARK(bm_udp_sendto_182);

}  // namespace
}  // namespace vantrel
