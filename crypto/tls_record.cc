// The TLS endpoint and its record layer: framing, MAC, padding, encryption,
// sequence numbers, ChangeCipherSpec and alerts (RFC 2246, section 6; SSL 3.0
// section 5.2; RFC 5246 6.2.3 for the explicit IVs and AEAD records of TLS
// 1.2, RFC 5288 for AES-GCM).

#include <cstring>

#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/tls.h"
#include "crypto/tls_log.h"
#include "foundation/format.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

constexpr int max_plaintext = 16384;
// RFC 2246, section 6.2.3: a protected fragment is at most 2^14 + 2048.
constexpr int max_fragment = 16384 + 2048;

str const zero_sequence("\0\0\0\0\0\0\0\0", 8);

// Copies the 8-byte sequence number to `out`, then counts it up by one
// (big-endian, wrapping to zero).
void take_sequence(str& sequence, uint8_t* out) {
  if (sequence.length() != 8) sequence = zero_sequence;
  auto* s = reinterpret_cast<uint8_t*>(sequence.get_buffer());
  std::memcpy(out, s, 8);
  for (int i = 7; i >= 0; --i) {
    if (++s[i] != 0) break;
  }
}

int mac_size(int algorithm) { return algorithm == 1 ? 16 : algorithm == 2 ? 20 : 0; }

}  // namespace

tls::tls() : write_sequence(zero_sequence), read_sequence(zero_sequence) {}

void tls::set_description(str const& text) { description = str_format("%s: ", str::arg_str(text)); }

bool tls::is_ssl3() const { return version.length() < 2 || version[0] <= 2 || version[1] == 0; }

void tls::log(int level, str const& message) const { tls_log(level, domain, message); }

void tls::trace(char const* label, str const& data, bool show_bytes) const {
  if (!tls_log_wanted(9, domain)) return;
  // Randoms, secrets and key material never reach the log: messages that
  // carry them are traced by their length only.
  str shown = show_bytes ? str_format("%h", str::arg_str(data))
                         : str_format("%d bytes", str::arg_int(data.length()));
  if (session_id.empty()) {
    log(9, str_format("%s%S(%s)", str::arg_str(description), str::arg_cstr(label),
                      str::arg_str(shown)));
  } else {
    str id = session_id.leftstr(4);
    log(9, str_format("%s[%h] %S(%s)", str::arg_str(description), str::arg_str(id),
                      str::arg_cstr(label), str::arg_str(shown)));
  }
}

str tls::read(str const& data) {
  // Records are read where they lie: in the caller's buffer when nothing
  // was left over, else in `input` after one copy.
  if (input.empty()) {
    input = data;
  } else {
    input += data;
  }
  int pos = 0;
  int total = input.length();
  while (!alerted() && total - pos >= 5) {
    uint8_t const* record = input.get_bytes() + pos;
    int type = record[0];
    int length = (record[3] << 8) | record[4];
    if (length > max_fragment) {
      log(3, str_format("%sRecord of %d bytes is too long", str::arg_str(description),
                        str::arg_int(length)));
      fail(tls_record_overflow);
      break;
    }
    if (total - pos < length + 5) break;
    pos += length + 5;
    process_record(type, record, record + 5, length);
  }
  if (pos > 0) input = input.midstr(pos);
  str result = application_input;
  application_input.clear();
  return result;
}

int tls::open_record(int type, uint8_t const* header, uint8_t const* fragment, int length,
                     uint8_t* out) {
  if (parameters.bulk_cipher == 6) {
    // ChaCha20-Poly1305 (RFC 7905): no explicit nonce; the IV XOR the
    // sequence number.
    uint8_t sequence[8];
    take_sequence(read_sequence, sequence);
    int const n = length - chacha20_poly1305::tag_size;
    if (n < 0 || read_salt.length() != 12) return -1;
    uint8_t nonce[12];
    std::memcpy(nonce, read_salt.get_bytes(), 12);
    for (int i = 0; i < 8; ++i) nonce[4 + i] ^= sequence[i];
    uint8_t aad[13];
    std::memcpy(aad, sequence, 8);
    aad[8] = static_cast<uint8_t>(type);
    aad[9] = header[1];
    aad[10] = header[2];
    aad[11] = static_cast<uint8_t>(n >> 8);
    aad[12] = static_cast<uint8_t>(n);
    if (!read_chacha.open(nonce, aad, 13, fragment, n, fragment + n, out)) return -1;
    return n;
  }
  if (parameters.bulk_cipher >= 4) {
    // AES-GCM (RFC 5288): explicit nonce, ciphertext, tag; the additional
    // data carries the plaintext length.
    uint8_t sequence[8];
    take_sequence(read_sequence, sequence);
    int const n = length - 8 - aes_gcm::tag_size;
    if (n < 0 || read_salt.length() != 4) return -1;
    uint8_t nonce[12];
    std::memcpy(nonce, read_salt.get_bytes(), 4);
    std::memcpy(nonce + 4, fragment, 8);
    uint8_t aad[13];
    std::memcpy(aad, sequence, 8);
    aad[8] = static_cast<uint8_t>(type);
    aad[9] = header[1];
    aad[10] = header[2];
    aad[11] = static_cast<uint8_t>(n >> 8);
    aad[12] = static_cast<uint8_t>(n);
    if (!read_gcm.open(nonce, aad, 13, fragment + 8, n, fragment + 8 + n, out)) return -1;
    return n;
  }
  int mac_length = mac_size(parameters.mac_algorithm);
  bool bad = false;
  int n = length;
  if (parameters.bulk_cipher == 2 || parameters.bulk_cipher == 3) {
    // TLS 1.2 sends an explicit IV block first (RFC 5246 6.2.3.2): decrypted
    // with the running chain it is garbage, and dropped.
    int const skip = is_tls12() ? 16 : 0;
    if (length % 16 != 0 || length < skip + mac_length + 1) {
      bad = true;
      n = 0;
    } else {
      read_aes.cbc_decrypt(fragment, out, length);
      if (skip > 0) {
        length -= skip;
        std::memmove(out, out + skip, length);
      }
      int p = out[length - 1];
      if (p + 1 + mac_length > length) {
        bad = true;
        p = 0;
      } else if (is_ssl3()) {
        // SSL 3.0 padding bytes are arbitrary; only their count is fixed.
        if (p >= parameters.block_size) bad = true;
      } else {
        // TLS: every padding byte holds the padding length.
        int diff = 0;
        for (int i = length - 1 - p; i < length - 1; ++i) diff |= out[i] ^ p;
        if (diff != 0) bad = true;
      }
      n = length - p - 1;
    }
  } else {
    if (length > 0) std::memcpy(out, fragment, length);
    if (parameters.bulk_cipher == 1) read_rc4.crypt(out, length);
  }
  if (mac_length > 0) {
    uint8_t sequence[8];
    take_sequence(read_sequence, sequence);
    if (n < mac_length) {
      bad = true;
    } else {
      n -= mac_length;
      uint8_t expected[20];
      compute_mac(false, type, header + 1, 2, sequence, out, n, expected);
      unsigned diff = 0;
      for (int i = 0; i < mac_length; ++i) diff |= expected[i] ^ out[n + i];
      if (diff != 0) bad = true;
    }
  }
  return bad ? -1 : n;
}

void tls::process_record(int type, uint8_t const* header, uint8_t const* fragment, int length) {
  if (read_active && type == 23 && hs_state == state::complete && length > 0) {
    // Application data is decrypted straight into the data handed out.
    int base = application_input.length();
    application_input.set_char(base + length - 1, 0);
    auto* out = reinterpret_cast<uint8_t*>(application_input.get_buffer()) + base;
    int n = open_record(type, header, fragment, length, out);
    application_input = application_input.leftstr(n < 0 ? base : base + n);
    if (n < 0) {
      log(3, str_format("%sBad Record Mac", str::arg_str(description)));
      fail(tls_bad_record_mac);
    } else if (n > max_plaintext) {
      application_input = application_input.leftstr(base);
      fail(tls_record_overflow);
    }
    return;
  }
  str plain;
  if (read_active) {
    str buffer('\0', length);
    int n = open_record(type, header, fragment, length,
                        reinterpret_cast<uint8_t*>(buffer.get_buffer()));
    if (n < 0) {
      log(3, str_format("%sBad Record Mac", str::arg_str(description)));
      fail(tls_bad_record_mac);
      return;
    }
    plain = buffer.leftstr(n);
  } else {
    plain = str(fragment, length);
  }
  deliver(type, plain);
}

void tls::deliver(int type, str const& data) {
  if (data.length() > max_plaintext) {
    fail(tls_record_overflow);
    return;
  }
  switch (type) {
    case 20:
      process_change_cipher_spec(data);
      break;
    case 21:
      process_alert(data);
      break;
    case 22:
      process_handshake(data);
      break;
    case 23:
      // Application data only once both Finished messages are verified.
      if (hs_state != state::complete) {
        log(3, str_format("%sApplication data before the handshake completed",
                          str::arg_str(description)));
        fail(tls_unexpected_message);
        return;
      }
      application_input += data;
      break;
    default:
      log(5, str_format("%sReceived unknown type %d on record layer", str::arg_str(description),
                        str::arg_int(type)));
      fail(tls_unexpected_message);
      break;
  }
}

str tls::write(str const& data) {
  if (hs_state == state::complete && parameters.bulk_cipher != 0 && !alerted()) {
    // Sent from the caller's buffer unless earlier data is waiting.
    if (!pending_output.empty()) {
      pending_output += data;
      send_record(23, pending_output);
      pending_output.clear();
    } else if (!data.empty()) {
      send_record(23, data);
    }
  } else {
    pending_output += data;
  }
  str result = output;
  output.clear();
  return result;
}

// Each fragment is copied once, into `output`, and encrypted there; the MAC
// is computed over the caller's bytes.
void tls::send_record(int type, str const& data) {
  int total = data.length();
  if (total == 0) return;
  int mac_length = write_active ? mac_size(parameters.mac_algorithm) : 0;
  int version_length = version.length() < 2 ? version.length() : 2;
  uint8_t header[5] = {static_cast<uint8_t>(type), static_cast<uint8_t>(version[0]),
                       static_cast<uint8_t>(version[1]), 0, 0};
  bool const aead = write_active && parameters.bulk_cipher >= 4;
  // TLS 1.2 CBC: a random block ahead of the data serves as explicit IV.
  int const iv_length = write_active && parameters.is_block_cipher && is_tls12() ? 16 : 0;
  for (int offset = 0; offset < total; offset += max_plaintext) {
    int length = total - offset < max_plaintext ? total - offset : max_plaintext;
    uint8_t const* in = data.get_bytes() + offset;
    if (aead && parameters.bulk_cipher == 6) {
      uint8_t sequence[8];
      take_sequence(write_sequence, sequence);
      int const fragment = length + chacha20_poly1305::tag_size;
      header[3] = static_cast<uint8_t>(fragment >> 8);
      header[4] = static_cast<uint8_t>(fragment);
      output.append(header, 5);
      int const body = output.length();
      output.append(in, length);
      output += str('\0', chacha20_poly1305::tag_size);
      uint8_t nonce[12];
      std::memcpy(nonce, write_salt.get_bytes(), 12);
      for (int i = 0; i < 8; ++i) nonce[4 + i] ^= sequence[i];
      uint8_t aad[13];
      std::memcpy(aad, sequence, 8);
      std::memcpy(aad + 8, header, 3);
      aad[11] = static_cast<uint8_t>(length >> 8);
      aad[12] = static_cast<uint8_t>(length);
      auto* o = reinterpret_cast<uint8_t*>(output.get_buffer()) + body;
      write_chacha.seal(nonce, aad, 13, o, length, o, o + length);
      continue;
    }
    if (aead) {
      uint8_t sequence[8];
      take_sequence(write_sequence, sequence);
      int const fragment = 8 + length + aes_gcm::tag_size;
      header[3] = static_cast<uint8_t>(fragment >> 8);
      header[4] = static_cast<uint8_t>(fragment);
      output.append(header, 5);
      output.append(sequence, 8);
      int const body = output.length();
      output.append(in, length);
      output += str('\0', aes_gcm::tag_size);
      uint8_t nonce[12];
      std::memcpy(nonce, write_salt.get_bytes(), 4);
      std::memcpy(nonce + 4, sequence, 8);
      uint8_t aad[13];
      std::memcpy(aad, sequence, 8);
      std::memcpy(aad + 8, header, 3);
      aad[11] = static_cast<uint8_t>(length >> 8);
      aad[12] = static_cast<uint8_t>(length);
      auto* o = reinterpret_cast<uint8_t*>(output.get_buffer()) + body;
      write_gcm.seal(nonce, aad, 13, o, length, o, o + length);
      continue;
    }
    uint8_t tail[20 + 16];  // MAC and padding
    int tail_length = 0;
    if (write_active) {
      uint8_t sequence[8];
      take_sequence(write_sequence, sequence);
      if (mac_length > 0) {
        compute_mac(true, type, header + 1, version_length, sequence, in, length, tail);
        tail_length = mac_length;
      }
      if (parameters.is_block_cipher) {
        int n = (length + tail_length + 1) % parameters.block_size;
        int p = n != 0 ? parameters.block_size - n : 0;
        std::memset(tail + tail_length, p, p + 1);
        tail_length += p + 1;
      }
    }
    int fragment = iv_length + length + tail_length;
    header[1 + version_length] = static_cast<uint8_t>(fragment >> 8);
    header[2 + version_length] = static_cast<uint8_t>(fragment);
    output.append(header, 3 + version_length);
    int body = output.length();
    if (iv_length > 0) output += random_bytes(iv_length);
    output.append(in, length);
    if (tail_length > 0) output.append(tail, tail_length);
    if (!write_active) continue;
    auto* o = reinterpret_cast<uint8_t*>(output.get_buffer()) + body;
    if (parameters.bulk_cipher == 1) {
      write_rc4.crypt(o, fragment);
    } else if (parameters.bulk_cipher == 2 || parameters.bulk_cipher == 3) {
      write_aes.cbc_encrypt(o, o, fragment);
    }
  }
}

// SSL 3.0: hash(key + pad2 + hash(key + pad1 + seq + type + length + data));
// TLS 1.0: HMAC(key, seq + type + version + length + data), with the key's
// digest states kept from record to record.
void tls::compute_mac(bool sending, int type, uint8_t const* header_version, int version_length,
                      uint8_t const* sequence, uint8_t const* data, int length, uint8_t* out) {
  bool server_key = sending == is_server();
  str const& key =
      server_key ? parameters.server_write_mac_secret : parameters.client_write_mac_secret;
  bool md5_mac = parameters.mac_algorithm == 1;
  uint8_t text[13];
  std::memcpy(text, sequence, 8);
  text[8] = static_cast<uint8_t>(type);
  if (is_ssl3()) {
    text[9] = static_cast<uint8_t>(length >> 8);
    text[10] = static_cast<uint8_t>(length);
    uint8_t pad[48];
    int pad_length = md5_mac ? 48 : 40;
    auto hash = [&](auto inner, auto outer) {
      std::memset(pad, 0x36, sizeof pad);
      inner.update(key.get_bytes(), key.length());
      inner.update(pad, pad_length);
      inner.update(text, 11);
      inner.update(data, length);
      uint8_t inner_hash[20];
      inner.final_bytes(inner_hash);
      std::memset(pad, 0x5c, sizeof pad);
      outer.update(key.get_bytes(), key.length());
      outer.update(pad, pad_length);
      outer.update(inner_hash, md5_mac ? 16 : 20);
      outer.final_bytes(out);
    };
    if (md5_mac) {
      hash(md5(), md5());
    } else {
      hash(sha1_context(), sha1_context());
    }
    return;
  }
  std::memcpy(text + 9, header_version, version_length);
  text[9 + version_length] = static_cast<uint8_t>(length >> 8);
  text[10 + version_length] = static_cast<uint8_t>(length);
  int text_length = 11 + version_length;
  record_mac& keyed_mac = sending ? write_mac : read_mac;
  if (!keyed_mac.keyed || !keyed_mac.secret.equals(key)) {
    keyed_mac.keyed = true;
    keyed_mac.secret = key;
    keyed_mac.md5.set_key(key);
    keyed_mac.sha1.set_key(key);
  }
  if (md5_mac) {
    keyed_mac.md5.compute(text, text_length, data, length, out);
  } else {
    keyed_mac.sha1.compute(text, text_length, data, length, out);
  }
}

void tls::send_change_cipher_spec() {
  trace("send_change_cipher_spec", str("\x01"), true);
  if (!keys_derived) perform_change_cipher_spec();
  send_record(20, str("\x01"));
  write_active = true;
  write_sequence = zero_sequence;
}

void tls::process_change_cipher_spec(str const& data) {
  trace("process_change_cipher_spec", data, true);
  // Accepted once, where the handshake expects it, and never in the middle
  // of a handshake message.
  if (hs_state != state::expect_change_cipher_spec || !handshake_input.empty() ||
      data.length() != 1 || data[0] != 1) {
    log(3, str_format("%sUnexpected ChangeCipherSpec", str::arg_str(description)));
    fail(tls_unexpected_message);
    return;
  }
  if (parameters.master_secret.length() != 48) {
    fail(tls_unexpected_message);
    return;
  }
  if (!keys_derived) perform_change_cipher_spec();
  read_active = true;
  read_sequence = zero_sequence;
  hs_state = state::expect_finished;
}

void tls::send_alert(int description_code, int level) {
  if (version.empty()) version = str("\x03\x01", 2);
  str body;
  body += static_cast<char>(level);
  body += static_cast<char>(description_code);
  trace("send_alert", body, true);
  send_record(21, body);
  if (level == 1 && description_code == tls_close_notify) {
    close_notify_sent = true;
  } else if (!(level == 1 && description_code == tls_no_renegotiation)) {
    alert_sent = true;
  }
}

// A fatal alert ends the connection: nothing else queued leaves after it.
void tls::fail(int description_code) {
  pending_output.clear();
  hs_state = state::failed;
  send_alert(description_code, 2);
}

void tls::process_alert(str const& data) {
  if (data.length() < 2) return;
  int level = data[0];
  int code = data[1];
  last_received_alert = code;
  if (level == 1 && code == tls_close_notify) {
    log(8, str_format("%sreceived closure alert", str::arg_str(description)));
    if (!close_notify_sent) send_alert(tls_close_notify, 1);
    return;
  }
  log(5, str_format("%sAlert(%d, %d)", str::arg_str(description), str::arg_int(level),
                    str::arg_int(code)));
  if (level != 1) {
    // A fatal alert closes the connection (RFC 2246, section 7.2).
    peer_alert = true;
    pending_output.clear();
    hs_state = state::failed;
  }
}

}  // namespace vantrel
