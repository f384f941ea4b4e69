#pragma once
// `sip_uri`: a SIP, SIPS or TEL address that keeps the text it was given and
// splits it into parts only when a part is first read; printing rebuilds the
// text only after a setter changed a part. `header`: a name/value pair (URI
// parameters and headers, name-addr parameters, other message headers).
// No lock: a value belongs to one owner and is used under that owner's run
// mutex; reading may parse, so one value is never read by two threads at once.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

struct header {
  header() = default;
  header(str const& n, str const& v) : name(n), value(v) {}
  str name;   // as written (case kept)
  str value;  // empty when the text had no value
};

class sip_uri {
 public:
  sip_uri();
  explicit sip_uri(str const& text);
  sip_uri(str const& scheme, str const& user, str const& host, str const& port);
  sip_uri(sip_uri const&) = default;
  sip_uri& operator=(sip_uri const&) = default;
  sip_uri(sip_uri&&) noexcept = default;
  sip_uri& operator=(sip_uri&&) noexcept = default;

  // Stores a new text; the parts are read from it on first access.
  void assign(str const& text);

  // References into this value, valid until it next changes.
  str const& get_scheme() const;
  str const& get_user() const;
  str const& get_pass() const;
  str const& get_port() const;
  // The host in lower case (brackets of an IPv6 literal kept).
  str get_host() const;
  // Host, or host ':' port when a port is present.
  str get_hostport() const;
  int num_parameters() const;
  int has_parameter(str const& name) const;
  // First parameter/header of that name (case-insensitive); "" when absent.
  str get_parameter(str const& name) const;
  str get_header(str const& name) const;
  std::vector<header> const& parameters() const;
  std::vector<header> const& headers() const;

  void set_scheme(str const& value);
  void set_user(str const& value);
  void set_host(str const& value);
  void set_port(str const& value);
  // Replaces the value of the first entry of that name, or appends one.
  void set_parameter(str const& name, str const& value);
  void set_header(str const& name, str const& value);
  void clear_headers();
  void clear();

  // The text: unchanged while no part was set, else rebuilt from the parts.
  str serialize() const;
  int empty() const;
  // RFC 3261 §19.1.4 comparison (see sip_uri.cc for the rules applied).
  static int equals(sip_uri const& a, sip_uri const& b);

 private:
  void parse_if_needed() const;
  sip_uri const& parsed() const {
    parse_if_needed();
    return *this;
  }
  void parse() const;
  void touch();

  mutable str text_;
  mutable int parse_pending_ = 0;
  mutable int changed_ = 1;
  mutable str scheme_;
  mutable str user_;
  mutable str password_;
  mutable str host_;
  mutable str port_;
  mutable std::vector<header> parameters_;
  mutable std::vector<header> headers_;
};

// Percent-escaping of the URI writer: bytes outside `set` become %XX (upper
// case); a send-time placeholder "{x-pre-...}" is copied unchanged.
str escape_uri_part(str const& text, charset const& set);
// Percent-decoding: '%' and two characters become one byte (non-hex digits
// count 0); a '%' with fewer than two characters after it stays.
str unescape_uri_part(str const& text);
// The byte whose high and low nibbles are the hex digits `high` and `low`.
int hex_pair_value(int high, int low);
// 'user@host' with the user part escaped for a URI user and the host part
// with the header set.
str escape_user_host(str const& text);

// The character sets of the URI writer.
extern charset const uri_user_set;
extern charset const uri_parameter_set;
extern charset const uri_header_set;

}  // namespace vantrel
