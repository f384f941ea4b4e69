#pragma once
// A shallow XML codec: an `xml_tree` is one element (name, attribute texts as
// written in the start tag, raw still-escaped content); children are cut from
// the content on demand with `xml_cut_element`. No validation, namespaces,
// CDATA or character references; bytes pass through unconverted.
// Plain values without shared state: any thread may use its own values.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The five entity texts.
extern str const xml_entity_apos;
extern str const xml_entity_quot;
extern str const xml_entity_amp;
extern str const xml_entity_lt;
extern str const xml_entity_gt;

// Tab, LF, CR and blank.
int xml_is_space(int c);
// Letters, digits, '-', ':' and '_'.
int xml_is_name_char(int c);

// Replaces ' " & < > by their entities; every other byte is copied.
str xml_escape(str const& text);
// The same, appended to `out` (writers that build a whole text in one buffer).
void xml_escape_append(std::string& out, std::string_view text);
// Decodes &apos; &quot; &amp; &lt; &gt; and &aquot;; other references stay.
str xml_unescape(str const& text);
// The same decoding of bytes that need not be a string, always into a new
// string.
str xml_unescape_bytes(std::string_view text);
// The value, escaped, in double quotes.
str xml_quote_attribute(str const& value);
// The value between matching double or single quotes, decoded; any other
// text is returned unchanged.
str xml_unquote_attribute(str const& quoted);

// Cuts the first element, declaration or comment (with any text before it)
// off the front of `text` and returns it; without a complete one the whole
// text is returned and `text` becomes empty.
str xml_cut_element(str& text);
// As xml_cut_element, but without a complete element returns the empty text
// and leaves `text` unchanged.
str xml_cut_complete_element(str& text);
// Cuts the front of `text` through the end tag that matches its first tag
// (a tag written without attributes); without a match `text` becomes empty
// and the result is empty.
str xml_cut_named_element(str& text);

// ---- views ------------------------------------------------------------------
// The scans behind the cuts and the parser above, on the caller's bytes and
// without making strings, for readers that look at a few parts of a text.
// Offsets count from the start of the scanned view.

// Offset of the byte that ends the first element, declaration or comment of
// `text` (its '>'); -1 without a complete one.
int xml_element_end(std::string_view text);
// As xml_cut_element, on a view: the returned view and `text` share the
// caller's bytes.
std::string_view xml_cut_element_view(std::string_view& text);

// Where the parts of one element lie in its text, as xml_tree::parse finds
// them (blanks around the element are passed over).
struct xml_element_span {
  int name_from = 0;
  int name_to = 0;  // equal to name_from: no element (text, declaration, comment)
  // The start tag after the name and its blanks, up to its '/' or '>'.
  int attributes_from = 0;
  int attributes_to = 0;
  // The raw content; content_to < 0 when the element has none.
  int content_from = 0;
  int content_to = -1;
};
// False when `text` does not start with an element (the span's name is
// then empty).
bool xml_scan_element(std::string_view text, xml_element_span& span);

class xml_tree {
 public:
  explicit xml_tree(bool pretty_flag = false);
  // An element `name` whose content is `value`, escaped.
  xml_tree(str const& element_name, str const& value);
  // Parses one element from `text`; with `skip` set, leading declarations,
  // comments and blanks are passed over. No element: an empty name.
  xml_tree(str const& text, bool skip);

  str get_name() const { return name; }
  void set_name(str const& n) { name = n; }
  str get_value() const { return content; }
  str get_text() const;
  // The decoded value of the first attribute `attr`; empty when absent.
  str get_attribute(str const& attr) const;
  void add_attribute(str const& attr, str const& value);
  void add_child(xml_tree const& child);
  void add_text(str const& text);
  // The element's XML text, with the XML declaration line when `declaration`.
  str serialize(bool declaration) const;

  // The raw content of the named children into the outputs (the last child
  // of a name wins; outputs of absent names keep their value).
  void get_values(str const& n1, str& v1) const;
  void get_values(str const& n1, str& v1, str const& n2, str& v2) const;
  void get_values(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3) const;
  void get_values(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3,
                  str const& n4, str& v4) const;
  void get_values(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3,
                  str const& n4, str& v4, str const& n5, str& v5) const;
  // As get_values, each value decoded with xml_unescape.
  void get_texts(str const& n1, str& v1) const;
  void get_texts(str const& n1, str& v1, str const& n2, str& v2) const;
  void get_texts(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3) const;
  void get_texts(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3,
                 str const& n4, str& v4) const;
  void get_texts(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3,
                 str const& n4, str& v4, str const& n5, str& v5) const;

  // Fills the element from the text of one element (no clearing first).
  void parse(str const& text);
  // The same for the bytes [from, to) of `text`; the parts are views of it.
  void parse(str const& text, int from, int to);

  str name;
  std::vector<str> attributes;
  str content;
  bool pretty = false;
  bool has_children = false;

 private:
  void collect(str const* const* names, str* const* outputs, int count, bool decode) const;
};

// The next child element of an element's raw content: cuts it off the
// front of `rest` into `child`, passing over character data, declarations
// and comments; false when none is left.
bool xml_next_child(str& rest, xml_tree& child);

}  // namespace vantrel
