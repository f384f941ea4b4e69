// NTLM client messages: reading a challenge, writing the negotiate and
// authenticate messages, and the two connectionless signatures.

#include "sip/registrar/ntlm.h"

#include "crypto/crc32.h"
#include "crypto/des.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/rc4.h"
#include "foundation/encoding.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

str const ntlm_signature_text("NTLMSSP", 8);  // seven letters and the zero byte
constexpr uint32_t sequence_number = 100;
constexpr int64_t file_time_offset = 11644473600LL;  // 1601-01-01 to 1970-01-01 in seconds

struct flag_name {
  uint32_t value;
  char const* name;
};

flag_name const flag_names[] = {
    {NEGOTIATE_UNICODE, "NEGOTIATE_UNICODE"},
    {NEGOTIATE_OEM, "NEGOTIATE_OEM"},
    {REQUEST_TARGET, "REQUEST_TARGET"},
    {NEGOTIATE_SIGN, "NEGOTIATE_SIGN"},
    {NEGOTIATE_SEAL, "NEGOTIATE_SEAL"},
    {NEGOTIATE_DATAGRAM_STYLE, "NEGOTIATE_DATAGRAM_STYLE"},
    {NEGOTIATE_LAN_MANAGER_KEY, "NEGOTIATE_LAN_MANAGER_KEY"},
    {NEGOTIATE_NETWARE, "NEGOTIATE_NETWARE"},
    {NEGOTIATE_NTLM, "NEGOTIATE_NTLM"},
    {NEGOTIATE_ANONYMOUS, "NEGOTIATE_ANONYMOUS"},
    {NEGOTIATE_DOMAIN_SUPPLIED, "NEGOTIATE_DOMAIN_SUPPLIED"},
    {NEGOTIATE_WORKSTATION_SUPPLIED, "NEGOTIATE_WORKSTATION_SUPPLIED"},
    {NEGOTIATE_LOCAL_CALL, "NEGOTIATE_LOCAL_CALL"},
    {NEGOTIATE_ALWAYS_SIGN, "NEGOTIATE_ALWAYS_SIGN"},
    {TARGET_TYPE_DOMAIN, "TARGET_TYPE_DOMAIN"},
    {TARGET_TYPE_SERVER, "TARGET_TYPE_SERVER"},
    {TARGET_TYPE_SHARE, "TARGET_TYPE_SHARE"},
    {NEGOTIATE_NTLM2_KEY, "NEGOTIATE_NTLM2_KEY"},
    {REQUEST_INIT_RESPONSE, "REQUEST_INIT_RESPONSE"},
    {REQUEST_ACCEPT_RESPONSE, "REQUEST_ACCEPT_RESPONSE"},
    {REQUEST_NON_NT_SESSION_KEY, "REQUEST_NON_NT_SESSION_KEY"},
    {NEGOTIATE_TARGET_INFO, "NEGOTIATE_TARGET_INFO"},
    {NEGOTIATE_128, "NEGOTIATE_128"},
    {NEGOTIATE_KEY_EXCHANGE, "NEGOTIATE_KEY_EXCHANGE"},
    {NEGOTIATE_56, "NEGOTIATE_56"},
};

// `length` bytes of `text` from `position`; bytes past the end read as zero.
str read_bytes(str const& text, uint32_t position, unsigned length) {
  str out(static_cast<unsigned char>(0), static_cast<int>(length));
  unsigned n = static_cast<unsigned>(text.length());
  unsigned char const* p = text.get_bytes();
  for (unsigned i = 0; i < length && position < n && i < n - position; ++i)
    out.set_char(static_cast<int>(i), p[position + i]);
  return out;
}

// Every `width`-th byte from the first: the low bytes of UTF-16LE units when
// the width is 2, the text unchanged when it is 1.
str narrow(str const& text, int width) {
  if (width == 1) return text;
  str out;
  for (int i = 0; i < text.length(); i += width) out += static_cast<char>(text[i]);
  return out;
}

// Latin-1 text as UTF-16LE: each byte followed by a zero byte.
str widen(str const& text) {
  str out;
  for (int i = 0; i < text.length(); ++i) {
    out += static_cast<char>(text[i]);
    out += '\0';
  }
  return out;
}

str security_buffer(str const& field, unsigned offset) {
  return NtlmSecurityBuffer::FromUint16(static_cast<unsigned>(field.length())) +
         NtlmSecurityBuffer::FromUint16(static_cast<unsigned>(field.length())) +
         NtlmSecurityBuffer::FromUint32(offset);
}

str des_block(str const& key7, str const& block) {
  SymmetricCbc cipher;
  str out;
  if (!des_make_key(cipher, key7)) return str(static_cast<unsigned char>(0), 8);
  cipher.encrypt_block(block, out);
  return out;
}

// The 24-byte DESL response: the 16-byte key split into 7, 7 and 2 bytes
// (padded to 7), each encrypting the server challenge.
str desl(str const& key16, str const& challenge) {
  str key = read_bytes(key16, 0, 21);
  return des_block(key.midstr(0, 7), challenge) + des_block(key.midstr(7, 7), challenge) +
         des_block(key.midstr(14, 7), challenge);
}

str lm_hash(str const& password) {
  str upper = read_bytes(password.to_upper(), 0, 14);
  str const magic("KGS!@#$%");
  return des_block(upper.midstr(0, 7), magic) + des_block(upper.midstr(7, 7), magic);
}

str rc4_once(str const& key, str const& data) {
  cipher_rc4 rc4;
  rc4.set_key(key);
  return rc4.crypt(data);
}

str file_time(int64_t unix_seconds) {
  uint64_t t = static_cast<uint64_t>(unix_seconds + file_time_offset) * 10000000ULL;
  return NtlmSecurityBuffer::FromUint32(static_cast<uint32_t>(t)) +
         NtlmSecurityBuffer::FromUint32(static_cast<uint32_t>(t >> 32));
}

}  // namespace

str NtlmSecurityBuffer::FromUint16(unsigned value) {
  return str(static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff));
}

str NtlmSecurityBuffer::FromUint32(uint32_t value) {
  return str(static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
             static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff));
}

unsigned NtlmSecurityBuffer::ToUint16(str const& text, int position) {
  if (position < 0) return 0;
  str b = read_bytes(text, static_cast<uint32_t>(position), 2);
  return static_cast<unsigned>(b[0]) | (static_cast<unsigned>(b[1]) << 8);
}

uint32_t NtlmSecurityBuffer::ToUint32(str const& text, int position) {
  if (position < 0) return 0;
  str b = read_bytes(text, static_cast<uint32_t>(position), 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

str ntlm_flags_text(uint32_t flags) {
  str out;
  for (flag_name const& f : flag_names) {
    if (!(flags & f.value)) continue;
    if (!out.empty()) out += ' ';
    out += f.name;
  }
  return out;
}

str ntlm_type1_msg() {
  str empty_buffer = NtlmSecurityBuffer::FromUint16(0) + NtlmSecurityBuffer::FromUint16(0) +
                     NtlmSecurityBuffer::FromUint32(32);
  return ntlm_signature_text + NtlmSecurityBuffer::FromUint32(1) +
         NtlmSecurityBuffer::FromUint32(NEGOTIATE_OEM | NEGOTIATE_NTLM) + empty_buffer +
         empty_buffer;
}

NtlmType2Msg::NtlmType2Msg(str const& token, int sip_mode_arg, int64_t client_time_arg)
    : client_time(client_time_arg), sip_mode(sip_mode_arg) {
  str msg = base64_decode(token);
  if (msg.length() < 9 || msg.leftstr(8) != ntlm_signature_text || msg[8] != 2) return;
  unsigned name_length = NtlmSecurityBuffer::ToUint16(msg, 12);
  offset = NtlmSecurityBuffer::ToUint32(msg, 16);
  uint32_t read_flags = NtlmSecurityBuffer::ToUint32(msg, 20);
  str read_challenge = read_bytes(msg, 24, 8);
  int width = (read_flags & NEGOTIATE_UNICODE) ? 2 : 1;
  if (read_flags & NEGOTIATE_TARGET_INFO) {
    int at = offset > 32 ? 40 : 32;
    unsigned info_length = NtlmSecurityBuffer::ToUint16(msg, at);
    uint32_t info_offset = NtlmSecurityBuffer::ToUint32(msg, at + 4);
    target_info = read_bytes(msg, info_offset, info_length);
    // The pairs: a one-byte id (the high byte of the 16-bit id is not
    // read), a 16-bit length and the value; an id byte of 0 ends the walk.
    // Reading past the block gives zeros, so the walk always ends.
    uint32_t pos = 0;
    while (pos < static_cast<uint32_t>(target_info.length())) {
      int id = target_info[static_cast<int>(pos)];
      if (id == 0) break;
      unsigned length = NtlmSecurityBuffer::ToUint16(target_info, static_cast<int>(pos + 2));
      str value = read_bytes(target_info, pos + 4, length);
      switch (id) {
        case 1: netbios_computer_name = narrow(value, width); break;
        case 2: netbios_domain_name = narrow(value, width); break;
        case 3: dns_computer_name = narrow(value, width); break;
        case 4: dns_domain_name = narrow(value, width); break;
        case 7: time_stamp = read_bytes(value, 0, 8); break;
        default: break;
      }
      pos += 4 + length;
    }
  }
  target_name = narrow(read_bytes(msg, offset, name_length), width);
  flags = read_flags;
  challenge = read_challenge;
  ok = 1;
}

str NtlmType2Msg::BuildType3Msg(str const& user_name, str const& password) {
  // The random values are texts of 0-9 and a-z, as the peers of this
  // client expect; they come from the system's random source.
  str session_key = (flags & NEGOTIATE_KEY_EXCHANGE) ? random_string(16) : str();
  return build_type3_with(user_name, password, session_key, random_string(8));
}

str NtlmType2Msg::build_type3_with(str const& user_name, str const& password,
                                   str const& session_key, str const& client_challenge_bytes) {
  uint32_t challenge_flags = flags;
  random_session_key = (challenge_flags & NEGOTIATE_KEY_EXCHANGE) ? session_key : str();

  // "DOMAIN\user" sends that domain and user; a name that begins with a
  // backslash, or has none, is sent whole with the challenge's domain.
  str domain, user;
  int slash = user_name.find("\\");
  if (slash > 0) {
    domain = user_name.leftstr(slash);
    user = user_name.midstr(slash + 1).word(0, '\\');
    target_name = domain;
  } else {
    user = user_name;
    if (target_name.empty()) target_name = netbios_domain_name;
    domain = target_name;
  }

  uint32_t answer = REQUEST_TARGET | NEGOTIATE_DATAGRAM_STYLE;
  if (challenge_flags & NEGOTIATE_UNICODE) answer |= NEGOTIATE_UNICODE;
  else if (challenge_flags & NEGOTIATE_OEM) answer |= NEGOTIATE_OEM;
  if ((challenge_flags & NEGOTIATE_NTLM) && sip_mode == 0) answer |= NEGOTIATE_NTLM;
  answer |= challenge_flags & (NEGOTIATE_SIGN | NEGOTIATE_ALWAYS_SIGN | REQUEST_INIT_RESPONSE |
                               NEGOTIATE_TARGET_INFO | NEGOTIATE_KEY_EXCHANGE |
                               NEGOTIATE_NTLM2_KEY | NEGOTIATE_128);
  flags = answer;
  offset = 64;

  bool unicode = (answer & NEGOTIATE_UNICODE) != 0;
  str domain_field = unicode ? widen(domain) : domain;
  str user_field = unicode ? widen(user) : user;
  str workstation_field;

  str lm_response, nt_response;
  str nt_hash = md4(widen(password));
  if (sip_mode == 1) {
    str v2_hash = hmac_md5(nt_hash, widen(user.to_upper() + domain));
    client_challenge = read_bytes(client_challenge_bytes, 0, 8);
    str stamp = time_stamp.empty() ? file_time(client_time) : time_stamp;
    str zero4(static_cast<unsigned char>(0), 4);
    str blob = str("\x01\x01", 2) + str(static_cast<unsigned char>(0), 6) + stamp +
               client_challenge + zero4 + target_info + zero4;
    str proof = hmac_md5(v2_hash, challenge + blob);
    nt_response = proof + blob;
    session_base_key = hmac_md5(v2_hash, proof);
  } else {
    nt_response = desl(nt_hash, challenge);
    lm_response = desl(lm_hash(password), challenge);
    session_base_key = md4(nt_hash);
  }
  str encrypted_key;
  if (answer & NEGOTIATE_KEY_EXCHANGE) encrypted_key = rc4_once(session_base_key, random_session_key);

  str header = ntlm_signature_text + NtlmSecurityBuffer::FromUint32(3);
  // Payload order: domain, user, workstation, LM, NT, session key; the
  // header lists LM, NT, domain, user, workstation, session key.
  unsigned domain_at = offset;
  unsigned user_at = domain_at + domain_field.length();
  unsigned workstation_at = user_at + user_field.length();
  unsigned lm_at = workstation_at + workstation_field.length();
  unsigned nt_at = lm_at + lm_response.length();
  unsigned key_at = nt_at + nt_response.length();
  offset = key_at + encrypted_key.length();
  header += security_buffer(lm_response, lm_at);
  header += security_buffer(nt_response, nt_at);
  header += security_buffer(domain_field, domain_at);
  header += security_buffer(user_field, user_at);
  header += security_buffer(workstation_field, workstation_at);
  header += security_buffer(encrypted_key, key_at);
  header += NtlmSecurityBuffer::FromUint32(answer);
  str message = header + domain_field + user_field + workstation_field + lm_response +
                nt_response + encrypted_key;
  return base64_encode(message, 0);
}

str ntlm_signature(str const& data, str const& key) {
  return ntlm_signature_with_pad(data, key, random_bytes(4));
}

str ntlm_signature_with_pad(str const& data, str const& key, str const& pad) {
  str plain = NtlmSecurityBuffer::FromUint32(0) + NtlmSecurityBuffer::FromUint32(crc32(data)) +
              NtlmSecurityBuffer::FromUint32(sequence_number);
  str sealed = rc4_once(key, plain);
  str signature = NtlmSecurityBuffer::FromUint32(1) + read_bytes(pad, 0, 4) + sealed.midstr(4, 8);
  return bytes_to_hex(signature, 0);
}

str ntlm2_signature(str const& data, str const& signing_key, str const& sealing_key) {
  str sequence = NtlmSecurityBuffer::FromUint32(sequence_number);
  str checksum = hmac_md5(signing_key, sequence + data).leftstr(8);
  str rc4_key = md5_raw(sealing_key + sequence);
  str signature = NtlmSecurityBuffer::FromUint32(1) + rc4_once(rc4_key, checksum) + sequence;
  return bytes_to_hex(signature, 0);
}

char const* const ntlm_client_signing_magic =
    "session key to client-to-server signing key magic constant";
char const* const ntlm_client_sealing_magic =
    "session key to client-to-server sealing key magic constant";
char const* const ntlm_server_signing_magic =
    "session key to server-to-client signing key magic constant";
char const* const ntlm_server_sealing_magic =
    "session key to server-to-client sealing key magic constant";

str ntlm2_derive_key(str const& session_key, char const* magic) {
  return md5_raw(session_key + str(magic) + str('\0', 1));
}

}  // namespace vantrel
