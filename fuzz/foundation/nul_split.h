#pragma once
// Splits a fuzz input at its first NUL byte into two texts (the second empty
// when there is no NUL).
#include <cstdint>
#include <cstring>

#include "foundation/str.h"

inline void nul_split(const uint8_t* data, size_t size, vantrel::str& first, vantrel::str& second) {
  auto const* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t split = nul ? static_cast<size_t>(nul - data) : size;
  first = vantrel::str(data, static_cast<int>(split));
  second = split < size ? vantrel::str(data + split + 1, static_cast<int>(size - split - 1))
                        : vantrel::str();
}
