#pragma once
// Texts of captured SIP datagrams for the queue's whole-program tests.

#include <string>

namespace vantrel::testing_acd {

// The text of a hex payload.
inline std::string from_hex(std::string const& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The first line of the header, without its name; "" when missing.
inline std::string header(std::string const& message, std::string const& name) {
  size_t const at = message.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  size_t const end = message.find("\r\n", at + 2);
  size_t const value = message.find_first_not_of(' ', at + 3 + name.size());
  return value < end ? message.substr(value, end - value) : "";
}

}  // namespace vantrel::testing_acd
