#pragma once
// NTLM as a client speaks it inside SIP towards a presence server: the
// negotiate message, reading the server's challenge, the authenticate
// message that answers it (NTLMv1 or NTLMv2 responses, connectionless), the
// session keys, and the two message signatures. Values only: nothing is
// shared between calls or threads (callers run under srv_run_mutex).

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// Little-endian integers of NTLM messages. Reading past the end of the text
// gives zero bytes, so a short message never fails; it reads zeros.
struct NtlmSecurityBuffer {
  static str FromUint16(unsigned value);
  static str FromUint32(uint32_t value);
  static unsigned ToUint16(str const& text, int position);
  static uint32_t ToUint32(str const& text, int position);
};

// Negotiate flags.
enum ntlm_flag : uint32_t {
  NEGOTIATE_UNICODE = 0x1,
  NEGOTIATE_OEM = 0x2,
  REQUEST_TARGET = 0x4,
  NEGOTIATE_SIGN = 0x10,
  NEGOTIATE_SEAL = 0x20,
  NEGOTIATE_DATAGRAM_STYLE = 0x40,
  NEGOTIATE_LAN_MANAGER_KEY = 0x80,
  NEGOTIATE_NETWARE = 0x100,
  NEGOTIATE_NTLM = 0x200,
  NEGOTIATE_ANONYMOUS = 0x800,
  NEGOTIATE_DOMAIN_SUPPLIED = 0x1000,
  NEGOTIATE_WORKSTATION_SUPPLIED = 0x2000,
  NEGOTIATE_LOCAL_CALL = 0x4000,
  NEGOTIATE_ALWAYS_SIGN = 0x8000,
  TARGET_TYPE_DOMAIN = 0x10000,
  TARGET_TYPE_SERVER = 0x20000,
  TARGET_TYPE_SHARE = 0x40000,
  NEGOTIATE_NTLM2_KEY = 0x80000,
  REQUEST_INIT_RESPONSE = 0x100000,
  REQUEST_ACCEPT_RESPONSE = 0x200000,
  REQUEST_NON_NT_SESSION_KEY = 0x400000,
  NEGOTIATE_TARGET_INFO = 0x800000,
  NEGOTIATE_128 = 0x20000000,
  NEGOTIATE_KEY_EXCHANGE = 0x40000000,
  NEGOTIATE_56 = 0x80000000,
};

// The names of the set flags, lowest bit first, separated by single blanks.
str ntlm_flags_text(uint32_t flags);

// The 32-byte negotiate message: flags NEGOTIATE_OEM | NEGOTIATE_NTLM and
// empty domain and workstation buffers (offset 32).
str ntlm_type1_msg();

// One server challenge and the answer built from it.
class NtlmType2Msg {
 public:
  // Reads the Base64 challenge. `sip_mode` 1 answers with NTLMv2, 0 with
  // NTLMv1; `client_time` (UTC seconds since 1970) stamps an NTLMv2 answer
  // when the server sent no time stamp.
  NtlmType2Msg(str const& token, int sip_mode, int64_t client_time);

  int IsOk() const { return ok; }
  // 1 when every bit of the mask is set in the flags.
  int FlagIsSet(uint32_t mask) const { return (flags & mask) == mask; }
  // The authenticate message in Base64 without line breaks. Sets the
  // answer's flags, the session keys and the target name (the domain sent).
  // The random session key and the client challenge come from the
  // system's random source.
  str BuildType3Msg(str const& user_name, str const& password);
  // The same with the random values given: a session key of 16 bytes (used
  // only when the server asked for key exchange) and an 8-byte client
  // challenge (used only by NTLMv2).
  str build_type3_with(str const& user_name, str const& password, str const& session_key,
                       str const& client_challenge_bytes);
  // The random session key (empty without key exchange).
  str GetSessionKey() const { return random_session_key; }

  int ok = 0;
  int64_t client_time = 0;
  int sip_mode = 0;
  uint32_t flags = 0;
  str challenge;
  str client_challenge;
  // After reading: the target-name offset; while building: the next
  // payload offset.
  unsigned offset = 0;
  str session_base_key;
  str random_session_key;
  str target_name;
  str target_info;
  str netbios_domain_name;
  str netbios_computer_name;
  str dns_domain_name;
  str dns_computer_name;
  str time_stamp;
};

// The NTLMv1 signature of `data` under the session key: 32 lower-case hex
// digits (version 1, four random bytes, sealed checksum and sequence
// number 100). The `_with_pad` form takes the four bytes.
str ntlm_signature(str const& data, str const& key);
str ntlm_signature_with_pad(str const& data, str const& key, str const& pad);
// The NTLM2 session-security signature (connectionless, sequence number
// 100): 32 lower-case hex digits.
str ntlm2_signature(str const& data, str const& signing_key, str const& sealing_key);

// The published magic texts of the four NTLM2 keys (each key is the MD5 of
// the session key, the text and one zero byte) and that derivation.
extern char const* const ntlm_client_signing_magic;
extern char const* const ntlm_client_sealing_magic;
extern char const* const ntlm_server_signing_magic;
extern char const* const ntlm_server_sealing_magic;
str ntlm2_derive_key(str const& session_key, char const* magic);

}  // namespace vantrel
