#pragma once
// `from_to_spec`: a name-addr or addr-spec header value (From, To, Contact,
// Route, Record-Route, Path): display name, address, tag and the other
// header parameters. Keeps the text it was given, splits it on first read,
// rebuilds it only after a setter changed a part. No lock: used under the
// owner's run mutex; reading may parse, so never read by two threads at once.

#include <vector>

#include "foundation/str.h"
#include "sip/message/sip_uri.h"

namespace vantrel {

class from_to_spec {
 public:
  from_to_spec();
  explicit from_to_spec(str const& text);
  explicit from_to_spec(sip_uri const& uri);
  from_to_spec(from_to_spec const&) = default;
  from_to_spec& operator=(from_to_spec const&) = default;
  from_to_spec(from_to_spec&&) noexcept = default;
  from_to_spec& operator=(from_to_spec&&) noexcept = default;

  // Stores a new text; the parts are read from it on first access.
  void assign(str const& text);

  // The parts are references into this value, valid until it next changes.
  str const& display_name() const;
  sip_uri const& addr_spec() const;
  // Write access to the address; a change made through it does not mark this
  // value changed (use set_addr_spec, or format, when the text must follow).
  sip_uri& addr_spec();
  str const& tag() const;
  // First other parameter of that name (case-insensitive); never the tag.
  str get_parameter(str const& name) const;
  std::vector<header> const& other_parameters() const;
  int empty() const;
  // The other parameters as name=value, joined by single blanks.
  str parameters_text() const;
  // 1 when the value was written with a quoted display name or '<'.
  int bracket_form() const;

  void set_display_name(str const& value);
  void set_addr_spec(sip_uri const& value);
  void set_tag(str const& value);
  // "tag" (any case) sets the tag; other names are appended / replaced.
  // Neither marks the value changed: format shows them at once, serialize
  // only after a setter changed a part.
  void add_parameter(str const& name, str const& value);
  void set_parameter(str const& name, str const& value);
  void clear_other_parameters();
  void clear_tag();
  void clear();

  // Always the name-addr form, built from the parts.
  str format() const;
  // The name-addr form without the tag and the other parameters: display
  // name and address only (what a party is called, whatever its dialog).
  str format_party() const;
  // The text as given while no setter changed a part, else rebuilt.
  str serialize() const;

 private:
  void parse_if_needed() const;
  void parse() const;
  void touch();
  // The parameter named [name_from, name_to) of `parameters`, with the value
  // [value_from, value_to) of it or, when `quoted` is given, that text.
  void add_parsed_parameter(str const& parameters, size_t name_from, size_t name_to, size_t value_from,
                            size_t value_to, str const* quoted) const;
  str bare_form() const;

  mutable str text_;
  mutable str display_;
  mutable sip_uri address_;
  mutable str tag_value_;
  mutable std::vector<header> other_parameters_;
  mutable int bracket_form_ = 1;
  mutable int display_quoted_ = 1;
  mutable int parse_pending_ = 0;
  mutable int changed_ = 0;
};

// A display name for printing: quoted with escapes when it holds '"' or '\',
// else quoted when `quoted` is 1 and bare when it is 0.
str quote_display_name(str const& text, int quoted);

}  // namespace vantrel
