// AES-128-CBC and AES-128 counter-mode throughput over 8 KiB buffers
// (compare with `openssl speed -evp aes-128-cbc` / `aes-128-ctr`), and the
// SRTP protection of one 160-byte payload: counter set-up, key stream and
// the 80-bit HMAC-SHA1 tag over header, payload and rollover counter.
#include <benchmark/benchmark.h>

#include <cstring>

#include "crypto/aes.h"
#include "crypto/aes_cm.h"
#include "crypto/hmac.h"

namespace vantrel {
namespace {

constexpr int buffer_size = 8192;

void bm_aes128_cbc_encrypt(benchmark::State& state) {
  aes a;
  a.set_encrypt_key(str('k', 16), str('i', 16));
  str data('x', buffer_size);
  for (auto _ : state) benchmark::DoNotOptimize(a.encrypt(data));
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_aes128_cbc_encrypt);

void bm_aes128_cbc_decrypt(benchmark::State& state) {
  aes a;
  a.set_decrypt_key(str('k', 16), str('i', 16));
  str data('x', buffer_size);
  for (auto _ : state) benchmark::DoNotOptimize(a.decrypt(data));
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_aes128_cbc_decrypt);

void bm_aes128_cm(benchmark::State& state) {
  aes_cm_init();
  aes_cm_context c;
  aes_cm_set_key(c, str('k', 16), str('s', 14));
  str data('x', buffer_size);
  for (auto _ : state) {
    c.counter.v8[14] = c.counter.v8[15] = 0;
    benchmark::DoNotOptimize(aes_cm_crypt(c, data));
  }
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_aes128_cm);

// RFC 3711 sections 4.1.1 and 4.2: IV = (salt << 16) XOR (SSRC << 64) XOR
// (index << 16); tag = first 10 bytes of HMAC-SHA1(header | payload | ROC).
void bm_srtp_protect_160(benchmark::State& state) {
  aes_cm_init();
  aes_cm_context c;
  aes_cm_set_key(c, str('m', 16), str('n', 14));
  aes_cm_derive_srtp_keys(c, str('n', 14));
  hmac_sha1_key auth(c.session_auth_key);
  uint8_t packet[12 + 160 + 10] = {0x80, 0x00};
  uint32_t ssrc = 0x12345678;
  uint64_t index = 1000;
  for (auto _ : state) {
    ++index;
    packet[2] = static_cast<uint8_t>(index >> 8);
    packet[3] = static_cast<uint8_t>(index);
    v128_copy_octet_string(c.counter, c.session_salt);
    for (int i = 0; i < 4; ++i) c.counter.v8[4 + i] ^= static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i) c.counter.v8[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
    c.counter.v8[14] = c.counter.v8[15] = 0;
    aes_cm_crypt(c, packet + 12, 160);
    uint8_t roc[4] = {0, 0, 0, static_cast<uint8_t>(index >> 16)};
    uint8_t tag[20];
    auth.compute(packet, 12 + 160, roc, 4, tag);
    std::memcpy(packet + 12 + 160, tag, 10);
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_srtp_protect_160);

}  // namespace
}  // namespace vantrel
