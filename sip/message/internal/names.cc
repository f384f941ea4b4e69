// Header names with fields of their own (RFC 3261 §7.3.3 compact forms).
#include "sip/message/internal/names.h"

namespace vantrel {

namespace {

struct name_entry {
  char const* name;
  char const* compact;
  sip_header_kind kind;
};

name_entry const known_names[] = {
    {"Via", "v", sip_header_kind::via},
    {"From", "f", sip_header_kind::from},
    {"To", "t", sip_header_kind::to},
    {"Call-Id", "i", sip_header_kind::call_id},
    {"CSeq", nullptr, sip_header_kind::cseq},
    {"Contact", "m", sip_header_kind::contact},
    {"Content-Type", "c", sip_header_kind::content_type},
    {"Content-Length", "l", sip_header_kind::content_length},
    {"Expires", nullptr, sip_header_kind::expires},
    {"Max-Forwards", nullptr, sip_header_kind::max_forwards},
    {"Route", nullptr, sip_header_kind::route},
    {"Record-Route", nullptr, sip_header_kind::record_route},
    {"path", nullptr, sip_header_kind::path},
};

}  // namespace

sip_header_kind sip_header_kind_of(str const& name) {
  int n = name.length();
  if (n == 0 || n > 14) return sip_header_kind::other;
  for (name_entry const& e : known_names) {
    if (name.equal_nocase(e.name) || (e.compact && name.equal_nocase(e.compact))) return e.kind;
  }
  return sip_header_kind::other;
}

}  // namespace vantrel
