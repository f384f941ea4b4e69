#pragma once
// The positions of a table's columns by name in one open-addressed block:
// a lookup hashes the name, probes the block and compares one stored name,
// where a map of names walks a node and a heap text per level. Every `get`
// and `set` of a table looks its column up. Not thread-safe: the table's
// rules apply (ctrl_run_mutex).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class column_finder {
 public:
  // Forgets every name.
  void clear();
  // Enters a name that is not entered yet with its position.
  void add(std::string_view name, int position);
  // The position of a name; -1 when it was not entered.
  int find(std::string_view name) const;

 private:
  struct slot {
    uint32_t hash = 0;
    int position = -1;  // -1: an empty slot
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  static uint32_t hash_of(std::string_view name);
  void place(slot const& s);
  std::vector<slot> slots;  // a power of two long, at most half full
  std::string names;        // the entered names, one after the other
  int count = 0;
};

}  // namespace vantrel
