// Column positions by name in one open-addressed block.

#include "config/internal/column_finder.h"

namespace vantrel {

uint32_t column_finder::hash_of(std::string_view name) {
  // FNV-1a: column names are short.
  uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

void column_finder::clear() {
  slots.clear();
  names.clear();
  count = 0;
}

void column_finder::place(slot const& s) {
  size_t const mask = slots.size() - 1;
  size_t i = s.hash & mask;
  while (slots[i].position >= 0) i = (i + 1) & mask;
  slots[i] = s;
}

void column_finder::add(std::string_view name, int position) {
  if ((count + 1) * 2 > static_cast<int>(slots.size())) {
    std::vector<slot> old;
    old.swap(slots);
    slots.assign(old.empty() ? 16 : old.size() * 2, slot());
    for (slot const& s : old) {
      if (s.position >= 0) place(s);
    }
  }
  slot s;
  s.hash = hash_of(name);
  s.position = position;
  s.offset = static_cast<uint32_t>(names.size());
  s.length = static_cast<uint32_t>(name.size());
  names.append(name);
  place(s);
  ++count;
}

int column_finder::find(std::string_view name) const {
  if (slots.empty()) return -1;
  uint32_t const h = hash_of(name);
  size_t const mask = slots.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    slot const& s = slots[i];
    if (s.position < 0) return -1;
    if (s.hash == h && s.length == name.size() &&
        std::string_view(names).substr(s.offset, s.length) == name) {
      return s.position;
    }
  }
}

}  // namespace vantrel
