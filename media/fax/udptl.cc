#include "media/fax/udptl.h"

#include "foundation/format.h"

namespace vantrel {

int read_length_determinant(str const& data, int& pos) {
  if (pos >= data.length()) return -1;
  int const first = data[pos];
  if ((first & 0x80) == 0) {
    pos += 1;
    return first;
  }
  // 11xxxxxx announces a fragment of 16K units: no fax packet needs one.
  if ((first & 0xC0) != 0x80 || pos + 1 >= data.length()) return -1;
  int const n = ((first & 0x3F) << 8) | data[pos + 1];
  pos += 2;
  return n;
}

void write_length_determinant(str& out, int n) {
  if (n < 128) {
    out += static_cast<char>(n);
  } else {
    out += static_cast<char>(0x80 | ((n >> 8) & 0x3F));
    out += static_cast<char>(n & 0xFF);
  }
}

namespace {

// An open-type IFP: its length determinant and its bytes.
int read_ifp(str const& data, int& pos, str& ifp) {
  int const n = read_length_determinant(data, pos);
  if (n < 0 || pos + n > data.length()) return 0;
  ifp = data.midstr(pos, n);
  pos += n;
  return 1;
}

}  // namespace

int parse_udptl_packet(str const& data, udptl_packet& out, str& error) {
  out = udptl_packet();
  if (data.length() < 3) {
    error = "too short";
    return 0;
  }
  out.seq = (data[0] << 8) | data[1];
  int pos = 2;
  if (!read_ifp(data, pos, out.primary)) {
    error = "primary IFP truncated";
    return 0;
  }
  // The error-recovery choice (T.38 Annex A): top bit 0 for redundancy.
  if (pos >= data.length()) {
    error = "error recovery missing";
    return 0;
  }
  out.redundancy_mode = (data[pos] & 0x80) == 0;
  pos += 1;
  if (!out.redundancy_mode) return 1;  // FEC parity is not used: the primary alone
  // The count of secondaries is one byte: a count of 128 or more (top bit
  // set) is far past what is kept and makes the packet ignored, not a
  // two-byte length that may run past the datagram.
  if (pos >= data.length()) {
    error = "secondary count truncated";
    return 0;
  }
  int const n = data[pos];
  pos += 1;
  out.secondary_count = n;
  if (n > udptl_max_secondaries) return 1;
  std::vector<str> oldest_last;
  for (int i = 0; i < n; i++) {
    str ifp;
    if (!read_ifp(data, pos, ifp)) {
      error = "secondary IFP truncated";
      return 0;
    }
    oldest_last.push_back(ifp);
  }
  // Sent newest first: secondary 1 is seq - 1.
  out.secondaries = std::move(oldest_last);
  return 1;
}

str build_udptl_packet(int seq, str const& primary, std::vector<str> const& newest_first) {
  str out;
  out += static_cast<char>((seq >> 8) & 0xFF);
  out += static_cast<char>(seq & 0xFF);
  write_length_determinant(out, primary.length());
  out += primary;
  out += '\0';
  write_length_determinant(out, static_cast<int>(newest_first.size()));
  for (str const& ifp : newest_first) {
    write_length_determinant(out, ifp.length());
    out += ifp;
  }
  return out;
}

int parse_ifp_fields(str const& ifp, std::vector<ifp_field>& out, str& error) {
  out.clear();
  int pos = 1;
  int const count = read_length_determinant(ifp, pos);
  if (count < 0) {
    error = "field count truncated";
    return 0;
  }
  for (int i = 0; i < count; i++) {
    if (pos >= ifp.length()) {
      error = str_format("field %d of %d missing", i + 1, count);
      return 0;
    }
    int const type_byte = ifp[pos++];
    ifp_field f;
    f.type = (type_byte >> 4) & 7;
    // T.38 version 0: field-data is optional (bit 7) and, when present, a
    // SIZE(1..65535) octet string: 16 bits of length - 1, octet-aligned.
    if (type_byte & 0x80) {
      if (pos + 2 > ifp.length()) {
        error = "field length truncated";
        return 0;
      }
      int const n = ((ifp[pos] << 8) | ifp[pos + 1]) + 1;
      pos += 2;
      if (pos + n > ifp.length()) {
        error = str_format("field data truncated (%d of %d bytes)", ifp.length() - pos, n);
        return 0;
      }
      f.data = ifp.midstr(pos, n);
      pos += n;
    }
    out.push_back(f);
  }
  return 1;
}

}  // namespace vantrel
