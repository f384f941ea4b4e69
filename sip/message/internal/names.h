#pragma once
// Header names that have a field of their own in `sip_message`, with their
// compact forms, and the name test shared by the model, parser and writer.
// Stateless; safe on any thread.

#include "foundation/str.h"

namespace vantrel {

enum class sip_header_kind {
  other,
  from,
  to,
  call_id,
  cseq,
  contact,
  content_type,
  content_length,
  expires,
  max_forwards,
  route,
  record_route,
  path,
  via,
};

// The field kind of a header name (long or compact form, any case).
sip_header_kind sip_header_kind_of(str const& name);

// 1 when `header_name` equals `name` or the non-empty `compact`, without
// regard to ASCII case.
inline int sip_header_name_is(str const& header_name, str const& name, str const& compact) {
  return header_name.equal_nocase(name) || (!compact.empty() && header_name.equal_nocase(compact));
}

}  // namespace vantrel
