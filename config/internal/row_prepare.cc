// Packing row files on the reading threads.

#include "config/internal/row_prepare.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "config/internal/row_file_format.h"
#include "crypto/aes.h"

namespace vantrel::row_prepare {

namespace {

// Values longer than a row file may hold in a reading slot do not occur
// here; both bounds only guard the fixed areas below.
constexpr size_t most_cells = 256;
constexpr size_t scratch_bytes = 4096;

struct cell {
  int position;
  std::string_view value;
  bool sealed;
};

struct state {
  context const* c;
  bool xml;
  cell cells[most_cells];
  size_t count = 0;
  // Decoded and deciphered values live here until they are packed.
  char scratch[scratch_bytes];
  size_t used = 0;
  bool deciphered = false;
  // Enciphered values are kept as stored (pack_stored).
  bool keep_sealed = false;
};

int base64_value(unsigned char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

// Base64 as the system decodes it: other characters skipped, '=' ends.
bool base64_into(state& s, std::string_view text, std::string_view& out) {
  char* at = s.scratch + s.used;
  size_t n = 0;
  uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    if (ch == '=') break;
    int v = base64_value(static_cast<unsigned char>(ch));
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      if (s.used + n >= scratch_bytes) return false;
      at[n++] = static_cast<char>((bits >> count) & 0xFF);
    }
  }
  s.used += n;
  out = std::string_view(at, n);
  return true;
}

// A stored enciphered value: a 16-byte vector, then the value under
// AES-128 in CFB mode (full blocks chain on the ciphertext, a short last
// piece is XORed with the next key block). 16 bytes or fewer: empty.
bool decipher_into(state& s, std::string_view stored, std::string_view& out) {
  out = {};
  if (stored.size() <= 16) return true;
  if (!s.c->cipher) return false;
  size_t const n = stored.size() - 16;
  if (s.used + n > scratch_bytes) return false;
  auto const* in = reinterpret_cast<uint8_t const*>(stored.data()) + 16;
  auto* o = reinterpret_cast<uint8_t*>(s.scratch + s.used);
  uint8_t chain[16];
  std::memcpy(chain, stored.data(), 16);
  for (size_t pos = 0; pos < n; pos += 16) {
    size_t const len = std::min<size_t>(16, n - pos);
    uint8_t k[16];
    s.c->cipher->encrypt_raw(chain, k);
    for (size_t i = 0; i < len; i++) o[pos + i] = in[pos + i] ^ k[i];
    if (len == 16) std::memcpy(chain, in + pos, 16);
  }
  out = std::string_view(s.scratch + s.used, n);
  s.used += n;
  s.deciphered = true;
  return true;
}

int find_column(context const& c, std::string_view name) {
  auto it = std::lower_bound(c.columns.begin(), c.columns.end(), name,
                             [](auto const& entry, std::string_view n) { return entry.first < n; });
  return it != c.columns.end() && it->first == name ? it->second : -1;
}

bool take(void* context, row_file_format::record const& r) {
  state& s = *static_cast<state*>(context);
  if (r.name.empty()) return true;
  int const p = find_column(*s.c, r.name);
  if (p < 0) return true;
  // Entities are decoded by the caller's reader.
  if (s.xml && r.value.find('&') != std::string_view::npos) return false;
  std::string_view value = r.value;
  bool sealed = false;
  if (r.mark) {
    std::string_view stored = value;
    if (s.xml && !base64_into(s, value, stored)) return false;
    if (s.keep_sealed) {
      value = stored;
      sealed = true;
    } else if (!decipher_into(s, stored, value)) {
      return false;
    }
  }
  if (s.count == most_cells) return false;
  s.cells[s.count++] = {p, value, sealed};
  return true;
}

bool put_number(char* out, size_t capacity, size_t& at, uint32_t v) {
  while (v >= 0x80) {
    if (at == capacity) return false;
    out[at++] = static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  if (at == capacity) return false;
  out[at++] = static_cast<char>(v);
  return true;
}

// Scans the file and packs its values by position, equal positions in file
// order (the last of them wins); the positions of sealed values kept go to
// `sealed` when given.
long pack_into(state& s, std::string_view content, char* out, size_t capacity, uint16_t* sealed,
               size_t most_sealed, size_t* sealed_count) {
  s.xml = content.substr(0, 4) != "TLVB";
  int bad = 0;
  bool const scanned = s.xml ? row_file_format::scan_xml_written_form(content, take, &s)
                             : row_file_format::scan_tlvb(content.substr(4), take, &s, bad);
  if (!scanned) return -1;
  // An insertion sort, since rows have few values, mostly in order already,
  // and std::stable_sort would allocate.
  for (size_t i = 1; i < s.count; i++) {
    cell const moving = s.cells[i];
    size_t j = i;
    for (; j > 0 && s.cells[j - 1].position > moving.position; j--) s.cells[j] = s.cells[j - 1];
    s.cells[j] = moving;
  }
  size_t at = 0;
  if (sealed_count) *sealed_count = 0;
  for (size_t i = 0; i < s.count; i++) {
    if (i + 1 < s.count && s.cells[i + 1].position == s.cells[i].position) continue;
    std::string_view const v = s.cells[i].value;
    if (v.empty()) continue;
    if (!put_number(out, capacity, at, static_cast<uint32_t>(s.cells[i].position)) ||
        !put_number(out, capacity, at, static_cast<uint32_t>(v.size())) ||
        capacity - at < v.size()) {
      return -1;
    }
    std::memcpy(out + at, v.data(), v.size());
    at += v.size();
    if (s.cells[i].sealed) {
      if (*sealed_count == most_sealed) return -1;
      sealed[(*sealed_count)++] = static_cast<uint16_t>(s.cells[i].position);
    }
  }
  return static_cast<long>(at);
}

bool get_number(std::string_view in, size_t& at, uint32_t& v) {
  v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (at == in.size()) return false;
    auto const b = static_cast<unsigned char>(in[at++]);
    v |= static_cast<uint32_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

}  // namespace

long pack(context const& c, std::string_view content, char* out, size_t capacity,
          bool& deciphered) {
  state s;
  s.c = &c;
  long const n = pack_into(s, content, out, capacity, nullptr, 0, nullptr);
  if (n >= 0) deciphered = deciphered || s.deciphered;
  return n;
}

long pack_stored(context const& c, std::string_view content, char* out, size_t capacity,
                 uint16_t* sealed, size_t most_sealed, size_t& sealed_count) {
  state s;
  s.c = &c;
  s.keep_sealed = true;
  return pack_into(s, content, out, capacity, sealed, most_sealed, &sealed_count);
}

long unseal(context const& c, std::string_view stored, uint16_t const* sealed, size_t sealed_count,
            int columns, char* out, size_t capacity, bool& deciphered) {
  state s;
  s.c = &c;
  size_t in = 0;
  size_t at = 0;
  size_t next_sealed = 0;
  long last = -1;
  while (in < stored.size()) {
    uint32_t position = 0;
    uint32_t length = 0;
    if (!get_number(stored, in, position) || !get_number(stored, in, length) || length == 0 ||
        static_cast<long>(position) <= last || position >= static_cast<uint32_t>(columns) ||
        stored.size() - in < length) {
      return -1;
    }
    last = position;
    std::string_view value = stored.substr(in, length);
    in += length;
    if (next_sealed < sealed_count && sealed[next_sealed] < position) return -1;
    if (next_sealed < sealed_count && sealed[next_sealed] == position) {
      next_sealed++;
      s.used = 0;
      if (!decipher_into(s, value, value)) return -1;
      if (value.empty()) continue;
    }
    if (!put_number(out, capacity, at, position) ||
        !put_number(out, capacity, at, static_cast<uint32_t>(value.size())) ||
        capacity - at < value.size()) {
      return -1;
    }
    std::memcpy(out + at, value.data(), value.size());
    at += value.size();
  }
  if (next_sealed != sealed_count) return -1;
  deciphered = deciphered || s.deciphered;
  return static_cast<long>(at);
}

}  // namespace vantrel::row_prepare
