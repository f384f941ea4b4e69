#pragma once
// Delivery of call records to the collectors a domain names in `cdr_adr`
// (else the setting `soap_cdr_adr`): SOAP and JSON posts, e-mails, CSV lines
// appended to files below the working folder and $-format lines over TCP.
// Nothing waits: posts and lines go through the destination's queue
// (record_queue.h), which keeps them until the collector took them; mails
// go through the mail spool.
// Thread-safety: the caller holds ctrl_run_mutex.

#include <vector>

#include "foundation/str.h"
#include "routing/records/call_records.h"

namespace vantrel {

struct cdr_destination {
  str scheme;   // lower case
  str address;  // after the first ":", leading "/" removed
  str whole;    // the destination as written
};

// The destinations of the domain (blank-separated; runs count as one).
std::vector<cdr_destination> cdr_destinations(int domain);

// How a record goes to an HTTP or TCP-line destination.
struct cdr_request {
  int plain = 0;  // 1: a TCP line to `host` ("host:port")
  str scheme;     // "http" or "https"
  str host;       // "host:port"
  str path;
  str headers;    // extra header lines, each ending in CR LF
  str url;        // for the log
};
// The request of a SOAP, JSON or TCP-line destination; false for any other.
bool cdr_request_of(cdr_destination const& d, cdr_request& out);

// Offers the record to every destination of its domain.
void deliver_call_record(call_record const& r);

// The SOAP envelope of the record.
str soap_cdr_envelope(call_record const& r);
// The JSON object of the record; every member is a string.
str json_cdr_text(call_record const& r);
// The trunk record's e-mail (subject, body, Content-Type) to the addresses.
void email_trunk_cdr(call_record const& r, str const& addresses);
// "H:MM:SS" of seconds.
str cdr_hhmmss(int seconds);

// The path template with `$c`, `$m`, `$d`, `$h`, `$$` expanded (letters in
// either case; "$" with another character gives nothing). Domain names are
// made path-safe: "/" and control bytes become "_".
str expand_cdr_file_path(str const& path_template, int domain, str const& zone);
// The file of a `file` destination: the address when it ends in ".csv" or
// ".txt", else `cdr_file_name`, expanded. Empty when unusable: nothing
// configured, an absolute path or a ".." component after expansion.
str cdr_file_path(str const& address, int domain);
// The record's CSV line with CR LF (fields quoted only when they hold the
// separator, '"', CR or LF); empty for domain 0.
str format_cdr_csv_line(call_record const& r);

// The $-format line of the record, without line end.
str expand_cdr_format(str const& format, call_record const& r);
// Right-aligned in exactly `width` characters (the leftmost characters of
// a longer text are cut); width 0 leaves the text as it is.
str pad_cdr_field(str const& text, int width);
// The user part of a From or To text ("user@host" when asked), else the
// domain's word for anonymous.
str cdr_party_text(int domain, str const& text, bool with_host);

}  // namespace vantrel
