#pragma once
// The two forms of a row file as records (column name, enciphered mark,
// stored value): the binary form "TLVB" + (16-bit name length with the mark
// in its top bit, name, 32-bit value length, value)*, and the XML form
// <row><name>escaped value</name>...</row>, an enciphered value carrying
// encrypted="true" and its stored bytes in Base64. Plain functions; no
// shared state.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/str.h"

namespace vantrel::row_file_format {

struct record {
  std::string_view name;
  bool mark;
  std::string_view value;
};

// Splits a row file into records, in file order. Values that had to be
// decoded (entities, Base64) are kept in `hold`, which must outlive the
// records. False for a damaged file: a TLVB file whose lengths run past
// its end (`bad_offset` is then the file offset of the record that does),
// or an XML text whose root is not a "row" closed at its end (white space
// aside; `bad_offset` -1).
bool parse(std::string_view content, std::vector<record>& out, std::vector<str>& hold,
           int& bad_offset);

// Called with each record of a scan, in file order; false stops the scan
// (which then fails).
using record_sink = bool (*)(void* context, record const& r);

// The records of the XML form exactly as written by this system, with each
// value as it stands in the file (entities not decoded, an enciphered value
// still in Base64); false when the text strays from that form. Allocates
// nothing, so the reading threads may call it.
bool scan_xml_written_form(std::string_view content, record_sink sink, void* context);
// The records of a TLVB body (the file after "TLVB"); false when a length
// runs past the end (`bad_offset` as for parse). Allocates nothing.
bool scan_tlvb(std::string_view body, record_sink sink, void* context, int& bad_offset);

// The XML form exactly as written by this system, read in one pass without
// building elements: false (and nothing added) when the text strays from
// that form in any way, so the caller falls back to the XML codec.
bool parse_xml_written_form(std::string_view content, std::vector<record>& out,
                            std::vector<str>& hold);
// The XML form through the XML codec, for any text; false (nothing added)
// when the root element is not "row".
bool parse_xml_any_form(std::string_view content, std::vector<record>& out, std::vector<str>& hold);

// Appends `text` with ' " & < > replaced by their entities (as xml_escape).
void append_escaped(std::string& out, std::string_view text);
// Appends one TLVB record.
void append_tlvb(std::string& out, std::string_view name, bool mark, std::string_view value);

}  // namespace vantrel::row_file_format
