#pragma once
// Where in a page a template tag stands (element text, a quoted attribute
// value, inside a tag, a script), read from the template's own text, and
// the one writer of a value for each such place. The template processor
// follows the text of every template it expands and runs each command in
// the place of its tag; the value commands (var, varh, varv, varu, varx,
// varj, arg, edit, rvar, templc) write through page_value_writer, so that a
// value never leaves its place whichever of them a template names.
// Pure functions and a value class; no lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/str.h"

namespace vantrel {

enum class page_context : uint8_t {
  plain,            // a template that is no HTML (text, CSV): as the command says
  html_text,        // element text, a comment
  rcdata,           // the text of a textarea or title (no markup, no line-break tags)
  tag,              // inside a tag outside a quoted value: names, unquoted values
  attribute,        // a quoted attribute value
  event_attribute,  // a quoted value of an "on..." or "style" attribute: script text
  script,           // the text of a script or style element
  xml,              // an XML document
};

// What a value command asks for.
enum class value_escape : uint8_t {
  raw,        // var, arg, edit: "unchanged"
  text,       // varh: html_escape
  attribute,  // varv, rvar, templc: html_attr_escape
  url,        // varu: url_encode (a part of an address)
  xml,        // varx: xml_escape
  json,       // varj: a quoted JSON string
};

// "context" or "escape" names, for messages and tests.
char const* page_context_name(page_context context);
char const* value_escape_name(value_escape escape);

// The place at the start of a template named `file`: html_text for ".htm"
// and ".html" pages, xml for ".xml", script for ".js", plain otherwise.
page_context page_context_of_file(str const& file);

// Follows the text of one template piece by piece (tags and what commands
// write are not fed: they stand where they are and change no place).
class page_context_tracker {
 public:
  explicit page_context_tracker(page_context start);
  void feed(std::string_view text);
  page_context context() const;

 private:
  enum class state : uint8_t {
    text,
    less_than,       // after "<"
    bang,            // after "<!"
    bang_dash,       // after "<!-"
    comment,         // inside "<!-- ... -->"
    tag_name,        // a tag's name
    in_tag,          // between attributes
    attribute_name,  // an attribute's name
    after_name,      // blanks after a name
    before_value,    // after "="
    quoted_double,   // inside "..."
    quoted_single,   // inside '...'
    unquoted,        // an unquoted value
    raw_text,        // script or style content, up to its end tag
    rcdata_text,     // textarea or title content, up to its end tag
    xml,             // an XML document: not followed
    plain,           // no HTML: not followed
  };
  void end_of_tag();
  void raw_text_char(char c);

  state state_;
  page_context start_;
  bool end_tag_ = false;
  int dashes_ = 0;
  std::string tag_;        // the lower-cased name of the tag being read or whose text runs
  std::string attribute_;  // the lower-cased name of the attribute being read
  std::string tail_;       // the last bytes of a raw text, to find its end tag
};

// The value as it goes into the place: what the command asks for where it
// fits, else the writer of that place (an attribute's value always through
// html_attr_escape, a script's as a string that cannot close it, a tag's
// with every byte but letters and digits as a reference).
str page_value_writer(page_context context, value_escape escape, str const& value);

// A JSON string for a page, with its quotes: escape_json's, and '<', '>',
// '&' and '\'' as \u escapes, so that it closes neither a script element
// nor a string in single quotes.
str page_json_string(str const& value);

// Whether the command fits the place exactly (the check of the built-in
// pages): varh in text, varv or varu in an attribute, varj in a script or
// an event attribute, varx in XML; anything in plain text.
bool value_escape_fits(page_context context, value_escape escape);

}  // namespace vantrel
