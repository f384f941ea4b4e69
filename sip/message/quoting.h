#pragma once
// Token test, quoted strings and the quote-aware readers of ','- and
// ';'-separated lists that SIP headers, Digest fields and other protocol
// readers share. Stateless free functions: safe on any thread.

#include <string_view>

#include "foundation/str.h"

namespace vantrel {

// 1 when `c` is a token character (RFC 3261 §25.1 token, with '%').
int is_token_char(int c);
// 1 when every character of `text` is a token character (so "" is token text).
int is_token(str const& text);

// `text` in double quotes, with a backslash before '"', '\', every control
// byte, DEL and every byte of 128 and above (RFC 3261 §25.1 quoted-pair).
str quote_string(str const& text);
// `text` in double quotes with a backslash before '"' and '\' only.
str quote_string_minimal(str const& text);
// For a text that begins with '"': the content up to the first unescaped
// closing quote, with '\"' turned into '"' (other backslash pairs are kept
// whole); the whole remainder without a closing quote. Other texts unchanged.
str unquote_string(str const& text);

// One step of the quote tracking of the list readers: 0 outside quotes,
// 1 inside, 2 after a backslash outside, 3 after a backslash inside. A byte
// is structure ('=' or a separator) only when the state after it is 0.
int quote_state_step(int state, int c);

// The value of the item `name` (case-insensitive) in a list of name=value
// items separated by `separator`, trimmed and unquoted; "" when absent.
str get_list_parameter(str const& list, str const& name, char separator);
// Several items of such a list in one walk of it: values[i] becomes what
// get_list_parameter(list, names[i], separator) gives (64 names at most).
void get_list_parameters(str const& list, std::string_view const* names, str* values, int count,
                         char separator);
// Element `index` (from 0) of such a list, trimmed, quotes kept; "" when the
// list has fewer elements.
str get_list_element(str const& list, int index, char separator);

// Copy of `text` without leading and trailing blanks, tabs, CR and LF.
str trim_lws(str const& text);
// The same for the part midstr(pos, n) of `text` (clamped as midstr does),
// made as one view of it: no view of the untrimmed part is built first.
str trim_lws(str const& text, int pos, int n);
// Trims `text` itself (only its view moves: no ring step).
void trim_lws_in_place(str& text);
// As trim_lws(text, pos, n) with the part running to the end of `text`.
str trim_lws_from(str const& text, int pos);

}  // namespace vantrel
