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
  if (r.mark) {
    std::string_view stored = value;
    if (s.xml && !base64_into(s, value, stored)) return false;
    if (!decipher_into(s, stored, value)) return false;
  }
  if (s.count == most_cells) return false;
  s.cells[s.count++] = {p, value};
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

}  // namespace

long pack(context const& c, std::string_view content, char* out, size_t capacity,
          bool& deciphered) {
  state s;
  s.c = &c;
  s.xml = content.substr(0, 4) != "TLVB";
  int bad = 0;
  bool const scanned = s.xml ? row_file_format::scan_xml_written_form(content, take, &s)
                             : row_file_format::scan_tlvb(content.substr(4), take, &s, bad);
  if (!scanned) return -1;
  // By position, equal positions in file order (the last of them wins):
  // an insertion sort, since rows have few values, mostly in order already,
  // and std::stable_sort would allocate.
  for (size_t i = 1; i < s.count; i++) {
    cell const moving = s.cells[i];
    size_t j = i;
    for (; j > 0 && s.cells[j - 1].position > moving.position; j--) s.cells[j] = s.cells[j - 1];
    s.cells[j] = moving;
  }
  size_t at = 0;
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
  }
  deciphered = deciphered || s.deciphered;
  return static_cast<long>(at);
}

}  // namespace vantrel::row_prepare
