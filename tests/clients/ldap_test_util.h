#pragma once
// Helpers of the LDAP server tests: request builders and an answer reader
// over the server's own BER functions (those are checked by a table of
// their own first).

#include <string>
#include <vector>

#include "clients/ldap_server.h"

namespace vantrel::testing_ldap {

inline str el(int tag, str const& content) { return ber_element(tag, content); }
inline str el(int tag, char const* content) { return ber_element(tag, str(content)); }

inline str message(int64_t id, str const& operation) {
  return el(0x30, el(0x02, ber_integer(id)) + operation);
}

inline str bind_request(int64_t id, str const& name, str const& password) {
  return message(id, el(0x60, el(0x02, "\x03") + el(0x04, name) + el(0x80, password)));
}

inline str search_request(int64_t id, str const& filter, std::vector<std::string> const& attributes,
                          int size_limit = 0) {
  str list;
  for (auto const& a : attributes) list += el(0x04, str(a.c_str()));
  return message(id, el(0x63, el(0x04, "") + el(0x0A, str('\x02', 1)) + el(0x0A, str('\x00', 1)) +
                                  el(0x02, ber_integer(size_limit)) + el(0x02, str('\x00', 1)) +
                                  el(0x01, str('\x00', 1)) + filter + el(0x30, list)));
}

inline str start_tls_request(int64_t id, char const* oid = "1.3.6.1.4.1.1466.20037") {
  return message(id, el(0x77, el(0x80, oid)));
}

// Filters.
inline str equal(char const* a, char const* v) { return el(0xA3, el(0x04, a) + el(0x04, v)); }
inline str greater_or_equal(char const* a, char const* v) {
  return el(0xA5, el(0x04, a) + el(0x04, v));
}
inline str substrings(char const* a, int part, char const* v) {
  return el(0xA4, el(0x04, a) + el(0x30, el(0x80 | part, v)));
}
inline str present(char const* a) { return el(0x87, a); }
inline str filter_and(str const& inner) { return el(0xA0, inner); }
inline str filter_or(str const& inner) { return el(0xA1, inner); }
inline str filter_not(str const& inner) { return el(0xA2, inner); }
inline str nested_and(int depth, str const& leaf) {
  str f = leaf;
  for (int i = 0; i < depth; i++) f = filter_and(f);
  return f;
}

// One answer message as the server wrote it.
struct answer {
  int64_t id = 0;
  int tag = 0;
  str content;
  int result_code() const {
    str rest = content;
    int t = 0;
    str c;
    return ber_read(rest, t, c) == ber_result::complete ? c[0] : -1;
  }
  str diagnostic() const {
    str rest = content;
    int t = 0;
    str c;
    for (int i = 0; i < 3; i++) ber_read(rest, t, c);
    return c;
  }
  // A searchResEntry's name, and its attributes as "name=value".
  std::string entry_name() const {
    str rest = content;
    int t = 0;
    str c;
    ber_read(rest, t, c);
    return std::string(c.view());
  }
  std::vector<std::string> attributes() const {
    str rest = content;
    int t = 0;
    str c;
    ber_read(rest, t, c);
    str list;
    ber_read(rest, t, list);
    std::vector<std::string> out;
    str partial;
    while (ber_read(list, t, partial) == ber_result::complete) {
      str name;
      str set;
      str value;
      ber_read(partial, t, name);
      ber_read(partial, t, set);
      ber_read(set, t, value);
      out.push_back(std::string(name.view()) + "=" + std::string(value.view()));
    }
    return out;
  }
};

inline std::vector<answer> read_answers(std::string const& bytes) {
  std::vector<answer> out;
  str rest(bytes.data(), static_cast<int>(bytes.size()));
  int tag = 0;
  str m;
  while (ber_read(rest, tag, m) == ber_result::complete) {
    answer a;
    str id;
    int t = 0;
    ber_read(m, t, id);
    a.id = ber_integer_value(id);
    ber_read(m, a.tag, a.content);
    out.push_back(a);
  }
  return out;
}

inline std::vector<std::string> entry_names(std::vector<answer> const& answers) {
  std::vector<std::string> out;
  for (auto const& a : answers) {
    if (a.tag == 0x64) out.push_back(a.entry_name());
  }
  return out;
}

}  // namespace vantrel::testing_ldap
