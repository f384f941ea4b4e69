// The TLS endpoint and its record layer: framing, MAC, padding, encryption,
// sequence numbers, ChangeCipherSpec and alerts (RFC 2246, section 6; SSL 3.0
// section 5.2).


#include <cerrno>

#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/tls.h"
#include "crypto/tls_log.h"
#include "foundation/format.h"

namespace vantrel {

namespace {

constexpr int max_plaintext = 16384;
// RFC 2246, section 6.2.3: a protected fragment is at most 2^14 + 2048.
constexpr int max_fragment = 16384 + 2048;

str const zero_sequence("\0\0\0\0\0\0\0\0", 8);

void increment_sequence(str& sequence) {
  for (int i = 7; i >= 0; --i) {
    int b = (sequence[i] + 1) & 0xff;
    sequence.set_char(i, b);
    if (b != 0) break;
  }
}

str two_bytes(int n) {
  str out;
  out += static_cast<char>((n >> 8) & 0xff);
  out += static_cast<char>(n & 0xff);
  return out;
}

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
  input += data;
  while (!alerted() && input.length() >= 5) {
    int type = input[0];
    str header_version = input.midstr(1, 2);
    int length = (input[3] << 8) | input[4];
    if (length > max_fragment) {
      log(3, str_format("%sRecord of %d bytes is too long", str::arg_str(description),
                        str::arg_int(length)));
      fail(tls_record_overflow);
      break;
    }
    if (input.length() < length + 5) break;
    str fragment = input.midstr(5, length);
    input = input.midstr(length + 5);
    process_record(type, header_version, fragment);
  }
  str result = application_input;
  application_input.clear();
  return result;
}

void tls::process_record(int type, str const& header_version, str fragment) {
  if (read_active) {
    int mac_length = parameters.mac_algorithm == 1 ? 16 : parameters.mac_algorithm == 2 ? 20 : 0;
    bool bad = false;
    if (parameters.bulk_cipher == 1) {
      fragment = read_rc4.crypt(fragment);
    } else if (parameters.bulk_cipher == 2 || parameters.bulk_cipher == 3) {
      if (fragment.length() % 16 != 0 || fragment.length() < mac_length + 1) {
        bad = true;
        fragment.clear();
      } else {
        fragment = read_aes.decrypt(fragment);
        int n = fragment.length();
        int p = fragment[n - 1];
        if (p + 1 + mac_length > n) {
          bad = true;
          p = 0;
        } else if (is_ssl3()) {
          // SSL 3.0 padding bytes are arbitrary; only their count is fixed.
          if (p >= parameters.block_size) bad = true;
        } else {
          // TLS 1.0: every padding byte holds the padding length.
          int diff = 0;
          for (int i = n - 1 - p; i < n - 1; ++i) diff |= fragment[i] ^ p;
          if (diff != 0) bad = true;
        }
        fragment = fragment.leftstr(n - p - 1);
      }
    }
    if (mac_length > 0) {
      str sequence = read_sequence;
      increment_sequence(read_sequence);
      if (fragment.length() < mac_length) {
        bad = true;
      } else {
        str received = fragment.rightstr(mac_length);
        fragment = fragment.leftstr(fragment.length() - mac_length);
        str expected = compute_mac(false, type, header_version, sequence, fragment);
        if (!equal_constant_time(received, expected)) bad = true;
      }
    }
    if (bad) {
      log(3, str_format("%sBad Record Mac", str::arg_str(description)));
      fail(tls_bad_record_mac);
      return;
    }
  }
  if (fragment.length() > max_plaintext) {
    fail(tls_record_overflow);
    return;
  }
  switch (type) {
    case 20:
      process_change_cipher_spec(fragment);
      break;
    case 21:
      process_alert(fragment);
      break;
    case 22:
      process_handshake(fragment);
      break;
    case 23:
      // Application data only once both Finished messages are verified.
      if (hs_state != state::complete) {
        log(3, str_format("%sApplication data before the handshake completed",
                          str::arg_str(description)));
        fail(tls_unexpected_message);
        return;
      }
      application_input += fragment;
      break;
    default:
      log(5, str_format("%sReceived unknown type %d on record layer", str::arg_str(description),
                        str::arg_int(type)));
      fail(tls_unexpected_message);
      break;
  }
}

str tls::write(str const& data) {
  pending_output += data;
  if (hs_state == state::complete && parameters.bulk_cipher != 0 && !alerted() &&
      !pending_output.empty()) {
    send_record(23, pending_output);
    pending_output.clear();
  }
  str result = output;
  output.clear();
  return result;
}

void tls::send_record(int type, str const& data) {
  if (data.empty()) return;
  for (int offset = 0; offset < data.length(); offset += max_plaintext) {
    str fragment = data.midstr(offset, max_plaintext);
    if (write_active) {
      str sequence = write_sequence;
      increment_sequence(write_sequence);
      if (parameters.mac_algorithm != 0)
        fragment += compute_mac(true, type, version, sequence, fragment);
      if (parameters.is_block_cipher) {
        int n = (fragment.length() + 1) % parameters.block_size;
        int p = n != 0 ? parameters.block_size - n : 0;
        fragment += str(static_cast<unsigned char>(p), p + 1);
      }
      if (parameters.bulk_cipher == 1) {
        fragment = write_rc4.crypt(fragment);
      } else if (parameters.bulk_cipher == 2 || parameters.bulk_cipher == 3) {
        fragment = write_aes.encrypt(fragment);
      }
    }
    output += static_cast<char>(type);
    output += version.leftstr(2);
    output += two_bytes(fragment.length());
    output += fragment;
  }
}

// SSL 3.0: hash(key + pad2 + hash(key + pad1 + seq + type + length + data));
// TLS 1.0: HMAC(key, seq + type + version + length + data).
str tls::compute_mac(bool sending, int type, str const& header_version, str const& sequence,
                     str const& data) const {
  bool server_key = sending == is_server();
  str const& key =
      server_key ? parameters.server_write_mac_secret : parameters.client_write_mac_secret;
  str type_byte(static_cast<unsigned char>(type), 1);
  if (is_ssl3()) {
    bool md5 = parameters.mac_algorithm == 1;
    int pad_length = md5 ? 48 : 40;
    str inner = key + str(static_cast<unsigned char>(0x36), pad_length) + sequence + type_byte +
                two_bytes(data.length()) + data;
    str inner_hash = md5 ? md5_raw(inner) : sha1_raw(inner);
    str outer = key + str(static_cast<unsigned char>(0x5c), pad_length) + inner_hash;
    return md5 ? md5_raw(outer) : sha1_raw(outer);
  }
  str text = sequence + type_byte + header_version.leftstr(2) + two_bytes(data.length()) + data;
  return parameters.mac_algorithm == 1 ? hmac_md5(key, text) : hmac_sha1(key, text);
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
