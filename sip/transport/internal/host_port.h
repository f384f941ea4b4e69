#pragma once
// "host:port" texts (IPv6 in square brackets) as used by socket names and
// route steps. No state.

#include "foundation/str.h"

namespace vantrel {

// The host without brackets and the port text ("" when none).
void split_host_port(str const& text, str& host, str& port);
// The address text for a step: IPv6 (16 bytes) in square brackets.
str step_address(str const& binary_address);
// 1 when the text is a decimal number (and stores it).
int decimal_value(str const& text, int& value);

}  // namespace vantrel
