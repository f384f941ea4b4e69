#pragma once
// Small text helpers used everywhere: splitting and joining lists, host and
// port parts of "host:port" texts, UTF-8 / UTF-16 / HTML character
// conversions, a counter kept as text, and the texts of the web pages:
// HTML, script, JSON and URL escapes, form data and CSV. (Random values:
// foundation/random.h.)
// No state, no lock; any thread may call them.

#include <set>
#include <string_view>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// `text` without leading and trailing blanks, tabs, CR and LF (a view of the
// same bytes).
std::string_view trim_blank_view(std::string_view text);
// Equal when ASCII letters are compared without case; other bytes exactly.
bool equal_nocase_view(std::string_view a, std::string_view b);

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
// Seconds of a duration text: "90", "45s", "10m", "2h", "7d" or "2w"
// (blanks, tabs, CR and LF trimmed, also before the unit); only lower-case
// units count ("5D" reads 5). 0 for an empty or blank text.
int64_t parse_duration_text(str const& text);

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
// ---- web texts (text_helpers_web.cc): escapes, form data, CSV ----
// Every function works byte by byte (no multi-byte decoding); letters and
// digits are the ASCII ones.

// Text for an HTML page: '<', '>' and '&' as numeric character references;
// each line break as "<br>\n", where a CR or LF together with one CR or LF
// right after it is one break; the blanks that begin a line as "&nbsp;".
// Other bytes unchanged.
str html_escape(str const& text);
// Text for the inside of a quoted HTML attribute: '"', '<', '>', '&' and
// '\'' as numeric character references; every other byte unchanged.
str html_attr_escape(str const& text);
// "&#<value>;" of one byte (0..255).
str html_char_ref(int byte);
// Text for the inside of a script string literal of a page: '"', '<', '>',
// '&', '\'' and every byte below 32 as octal escapes; other bytes unchanged.
str js_escape(str const& text);
// A backslash and three octal digits of one byte (0..255).
str octal_escape(int byte);
// Text for the inside of a JSON string (the caller adds the quotes): a
// backslash before '"' and '\', bytes below 0x20 as "\u00xx"; other bytes,
// UTF-8 included, unchanged.
str escape_json_string(str const& text);
// Form encoding: letters, digits, '_', '.' and '-' kept, a blank as '+',
// every other byte as '%' and two lower-case hex digits.
str url_encode(str const& text);
// A query or form body as lines for str::line_value: '+' a blank, '&' a line
// feed, '=' a colon, then "%XY" the byte 16 X + Y (low 8 bits; a non-hex
// digit counts as 32). A '%' among the last two bytes is kept. An escaped
// '=' or '&' so stays inside its value.
str decode_query_lines(str const& text);
// The content type by the exact last four characters of a file name
// (".gif" ".jpg" ".png" ".tif" ".bmp" ".ico" ".css" ".wav"), else
// "application/octet-stream".
str mime_type_of(str const& name);
// One telephone-keypad digit per byte (ABC 2 .. WXYZ 9, either case); every
// other byte gives '0'. As long as the input.
str name_to_keypad_digits(str const& text);
// The separator of a CSV text guessed from its first line: tab, ',' or ';'
// (';' when the line shows none).
char csv_separator(str const& text);
// Cuts the first record (a LF inside double quotes does not end it) from the
// buffer and returns it without CR and LF at either end; the buffer keeps the
// rest (empty after the last record).
str csv_next_line(str& buffer);
// Cuts the first field from a record and returns it unquoted ("" inside a
// quoted field is one '"'); the record keeps what follows the separator.
// Bytes between a closing quote and the separator are dropped.
str csv_next_field(str& record, char separator);
// The field in double quotes, its quotes doubled, when it holds the
// separator, '"', CR or LF; otherwise the field itself.
str csv_quote(str const& field, char separator);
// The empty text for exactly "{}" (an entry meant to be empty); any other
// text unchanged.
str braces_to_empty(str const& text);
// Sets `result` to `wanted` when it is one of the blank-separated words of
// `languages`, else to the first word (empty for an empty list).
void pick_web_language(str const& languages, str const& wanted, str& result);
// The value of the header line "If-Modified-Since" (any case) of a request
// head, trimmed of blanks, tabs, CR and LF; empty without one.
str if_modified_since(str const& head);

// Whether a file name from a phone or a browser may be used as a path below
// a folder. Trimmed of blanks, tabs, CR and LF at both ends, it is refused
// when empty, when it begins with "/", "\\" or ".", holds "..", a byte
// below 0x20 (a zero byte would end the path at the system call), or a ":"
// after some other character that is followed (after any further ":") by
// anything but CR or LF ("c:x" and "a::b" are refused; "c:" and ":x" pass).
// Subfolders ("dir/file.xml"), "?" and "&" pass.
bool is_safe_file_name(str const& name);

}  // namespace vantrel
