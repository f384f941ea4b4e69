#pragma once
// Small text helpers used everywhere: splitting and joining lists, host and
// port parts of "host:port" texts, UTF-8 / UTF-16 / HTML character
// conversions, a counter kept as text. (Random values: foundation/random.h.)
// No state, no lock; any thread may call them.

#include <set>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Fields between separators; runs of separators count as one and no field is
// ever empty. Fields are not trimmed.
std::vector<str> split_list(str const& text, char separator);
std::set<str> split_set(str const& text, char separator);
// The elements in order; the separator goes before an element only when the
// text built so far is not empty.
str join_list(std::vector<str> const& list, char separator);
str join_words(std::vector<str> const& list);
str join_set(std::set<str> const& set);
// 1 when a field of split_list(list_text, separator) equals the item.
int text_list_contains(str const& list_text, str const& item, char separator);
// 1 when the list text is empty or one of its blank-separated fields equals
// the item.
int word_in_list(str const& item, str const& list_text);

// Host part of "host:port", "[v6]:port" or "host"; see the .cc for the rules.
str host_of_hostport(str const& text);
// The trimmed text after the first ':' outside brackets; empty without one.
str port_of_hostport(str const& text);
// Host part: inside "[...]" when a '[' comes first, else before the first
// ':', else the whole text; always trimmed of blanks, tabs, CR and LF.
str address_host_part(str const& text);
// The text after the first ':' outside brackets, trimmed; empty without one.
str address_port_part(str const& text);

// Parts of a multipart body (RFC 2046 §5.1.1) delimited by "--" boundary:
// a non-empty preamble is a part; one CR LF after each delimiter is skipped;
// "--" right after a delimiter ends the body; an unclosed tail is dropped.
// An empty boundary gives the whole body as one part.
std::vector<str> split_multipart(str const& body, str const& boundary);

// The text with its trailing decimal number increased by one ("199" ->
// "200", "" -> "1"); a text not ending in a digit comes back unchanged.
str increment_number_text(str const& text);
// (decimal value + 500) / 1000.
int ms_text_to_seconds(str const& text);

// UTF-8 to UTF-16LE units; code points beyond U+FFFF are dropped.
str utf8_to_utf16(str const& text);
// UTF-16LE to UTF-8, unit by unit (surrogates are not combined).
str utf16_to_utf8(str const& text);
// One to three UTF-8 bytes of a 16-bit unit; a value above 0xFFFF is taken
// as a code point: four bytes up to U+10FFFF, U+FFFD above it.
str utf16_unit_to_utf8(unsigned unit);
// Every multi-byte UTF-8 sequence as "&#<code point>;"; other bytes unchanged.
str utf8_to_html_entities(str const& text);
// The lower-cased content of the first element `tag` (a lower-case tag).
str html_element_text(str const& text, str const& tag);
// Text for an HTML page: '<', '>' and '&' as numeric character references,
// each line break (CR LF, LF CR, a lone CR or LF) as "<br>", and the blanks
// that begin a line as "&nbsp;". Other bytes unchanged.
str html_escape(str const& text);

}  // namespace vantrel
