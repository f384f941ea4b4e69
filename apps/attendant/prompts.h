#pragma once
// Prompt sequences: what a call leg plays, as one text of blank-separated
// words (audio files and pauses), and the builders that say numbers, digit
// strings, telephone numbers, keys, decimal amounts, times and dates.
//
// Words the builders write:
//   "$a/<file>"   the file in the folder of the call's audio language
//   "$t/<file>"   the file in the folder of the tone language
//   "$m/<file>"   the file in "audio_moh"
//   "audio_<code>/<file>"  that language's folder, whatever the call speaks
//   "spaceN"      N tenths of a second of silence (N > 0)
// The prefixes are expanded only when a sequence is handed to a leg.
//
// Every builder is a pure function of the control half: it changes nothing,
// never fails, and gives the empty text for a value it cannot say.
// say_number reads the setting language_audio (ctrl_read_registry).

#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

// True when `text` is not empty and holds only dial characters: the digits
// and "*", "#", "+", "-", ".".
bool is_dial_string(str const& text);

// The dial characters of `text` one by one (others are skipped).
str say_digits(str const& text);

// A telephone number in groups with pauses: an 11-digit "1…" number and a
// "+1…" number in the North American 3-3-4 grouping (the leading 1 said with
// the area code, the "+1" not said); any other number in groups of three
// with the last group of one to four.
str say_phone_number(str const& number);

// "press" and the digit 0..9 as one file; empty for any other value.
str press_digit_prompt(int digit);

// "press" and the key as one file: "#" is "pound", "*" is "star". With a
// language the file of that language's folder (a menu offering a language
// in its own voice). A key or language that is not a plain name (letters,
// digits, "_" and "-") gives the empty text: it would name a file elsewhere.
str press_key_prompt(str const& key, str const& language);

// The number in words, -999999..999999; empty beyond (INT_MIN included).
// With language_audio "de" the units come before the tens ("one and
// twenty", from 21 on). 2000..2098 are said "two thousand …".
str say_number(int n);

// An amount with a decimal point: integer part, "point", then the fraction.
// Zeros that lead the fraction are said one by one ("3.05": three point zero
// five; "12.50": twelve point fifty); ".5" is zero point five.
str say_decimal(str const& text);

// "h:m[:…]" as a time: with language "de" the 24-hour form ("14 Uhr 5"),
// else the 12-hour form with a.m. or p.m.
str say_time(str const& time, str const& language);

// The moment `when`, seen at `now` in the time zone: "today" or "yesterday"
// and the time, else month, day (and the year when it differs from now's)
// and the time.
str say_date_time(atimestamp when, atimestamp now, str const& language, str const& zone);

}  // namespace vantrel
