#pragma once
// The line rule shared by the parser and the fault check of received texts.
// Stateless; safe on any thread.

#include <cstddef>
#include <string_view>

namespace vantrel {

// Cuts the next line from `v` at `pos`: a line ends at CR LF, LF, CR or
// LF CR. Returns false at the end of the text.
inline bool next_sip_line(std::string_view v, size_t& pos, size_t& start, size_t& end) {
  if (pos >= v.size()) return false;
  start = pos;
  size_t i = pos;
  while (i < v.size() && v[i] != '\r' && v[i] != '\n') ++i;
  end = i;
  if (i < v.size()) {
    char first = v[i++];
    if (i < v.size() && ((first == '\r' && v[i] == '\n') || (first == '\n' && v[i] == '\r'))) ++i;
  }
  pos = i;
  return true;
}

}  // namespace vantrel
