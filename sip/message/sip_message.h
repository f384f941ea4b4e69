#pragma once
// `sip_message`: the one in-memory form of a SIP request or response, with
// the transport annotations that intake, send path and routing read and
// write. Parsing (never fails, never rejects) and printing for one
// transmission with its address placeholders filled. A plain value: copies
// share string buffers. No lock: a message belongs to one thread at a time,
// under its half's run mutex.

#include <cstdint>
#include <vector>

#include "foundation/str.h"
#include "net/ip_port.h"
#include "sip/message/from_to_spec.h"
#include "sip/message/sdp.h"
#include "sip/message/sip_uri.h"

namespace vantrel {

class sip_message {
 public:
  // Defaults: a response with code 0 (empty), max_forwards 70.
  sip_message();
  // A request; `cseq_method` empty means the method itself; cseq stays 0.
  sip_message(str const& method, from_to_spec const& from, from_to_spec const& to, str const& call_id,
              str const& cseq_method);
  // A response to `request`: copies From, To, Call-ID, CSeq, Vias,
  // Record-Routes, Paths, socket, port index and domain.
  sip_message(int code, str const& reason, sip_message const& request);
  // The same from a request not needed after: those parts move.
  sip_message(int code, str const& reason, sip_message&& request);
  // Parses `text` (stored in `text`).
  explicit sip_message(str const& text);
  sip_message(sip_message const&) = default;
  sip_message& operator=(sip_message const&) = default;
  sip_message(sip_message&&) noexcept = default;
  sip_message& operator=(sip_message&&) noexcept = default;

  int is_request = 0;
  str text;               // raw text a received message was parsed from
  ip_port address;        // peer: source of a received / destination of a sent message
  transport_type transport;
  str socket;             // socket or connection key the message arrived on / leaves by
  str received;           // received= address the intake wrote into the top Via
  str trunk;              // trunk a request was made for
  str branch;             // ";branch=z9hG4bK-..." of the Via the send path added
  str method;             // request method; "SIP/2.0" in a response
  sip_uri uri;            // Request-URI
  str version;            // third word of a received request line
  int code = 0;
  str reason;
  from_to_spec from;
  from_to_spec to;
  str call_id;
  uint32_t cseq = 0;
  str cseq_method;
  str expires;            // not printed when empty
  int max_forwards = 70;  // printed in requests only
  int local_timeout = 0;  // 1 on a 408 made here because a request got no answer
  int cancel_of_invite = 0;
  int auth_attempts = 0;
  int strict_route = 0;
  str outbound_proxy;
  str connection;
  str destinations;       // "transport address port" lines replacing name resolution
  int authenticated = 0;
  int timeout = 0;        // transaction time-out in seconds; <= 0 means 32
  str auth_user;
  str auth_password;
  int port_index = -1;    // owning call leg 0..511, -1 for none
  int domain = 0;         // tenant domain of the call leg; <= 0 none
  std::vector<str> vias;   // top first, one entry per Via value
  std::vector<from_to_spec> routes;
  std::vector<from_to_spec> record_routes;
  std::vector<from_to_spec> paths;
  std::vector<from_to_spec> contacts;
  // Every header without a field of its own. A vector: an empty deque
  // holds two blocks (about 1.1 kB with the allocator's rounding), and every
  // call port keeps four messages.
  std::vector<header> headers;
  str content_type;
  std::vector<sdp> sdps;        // the body: SDP texts first ...
  std::vector<str> bodies;      // ... then the other parts

  // A request without method, or a response with code 0.
  int empty() const;
  // Empties the SIP content; keeps is_request, max_forwards and the
  // transport annotations.
  void clear();

  void add_via(str const& value);
  void add_contact(str const& value);
  void add_route(str const& value);
  void add_record_route(str const& value);
  void add_path(str const& value);

  // Other headers, matched by the long or the compact name (case-insensitive;
  // pass an empty compact name where there is none).
  str get_other_header(str const& name, str const& compact) const;
  std::vector<str> get_other_headers(str const& name, str const& compact, int split, char separator) const;
  std::vector<header> find_other_headers(str const& name, str const& compact) const;
  void remove_other_header(str const& name, str const& compact);
  void add_other_header(str const& name, str const& compact, str const& value);
  void add_other_header(str const& name, str const& value);
  void set_other_header(str const& name, str const& compact, str const& value);
  void set_other_header(str const& name, str const& value);
  void add_other_headers(str const& name, str const& compact, std::vector<str> const& values);
  void set_other_headers(str const& name, str const& compact, std::vector<str> const& values);

  // A header's text value wherever it is kept, and its values as a list.
  str get_header(str const& name) const;
  std::vector<str> get_header_values(str const& name) const;
  // Same request or same response (transaction matching).
  int matches(sip_message const& other) const;

  // Parsing: `assign` stores a new text and parses it over the current
  // fields. Without a Content-Length header the body is empty, or, with
  // `rest_is_body` (a datagram), everything after the header block.
  void assign(str const& text, int rest_is_body = 0);
  void parse(int rest_is_body = 0);
  // Stores one header in its field, its list or `headers` (at the front).
  void add_header(str const& name, str const& value);
  void add_header_line(str const& line);

  // The SIP text for one transmission over `transport` to the binary
  // address `destination_address`; `media_port` fills "{x-pre-lport}".
  static str serialize(sip_message const& message, str const& destination_address,
                       transport_type const& transport, int media_port);

 private:
  // add_header's work, with an other header put at the end of `headers`
  // (true when it went there).
  bool store_header(str const& name, str const& value);

  void read_body(str const& body);
  void add_body_part(str const& type, str const& content);
};

// Appends the name-addr values of a comma-separated list (commas inside
// quoted strings and angle brackets do not separate).
void parse_from_to_spec_list(std::vector<from_to_spec>& list, str const& text);

// `text` with its "{x-pre-...}" placeholders replaced for one transmission.
str expand_sip_placeholders(str const& text, str const& destination_address, transport_type const& transport,
                            str const& socket, int media_port);
// The text to print for a local address (from `ip_replacement_list`), or the
// address text itself.
str get_ip_representation(str const& address_text);
// Fills the representation map from the setting; runs once.
void load_ip_replacement_list();

}  // namespace vantrel
