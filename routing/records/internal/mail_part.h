#pragma once
// The pieces of the multipart record e-mails: a fresh boundary and one
// Base64 part (72 characters a line) with its own transfer encoding.

#include "foundation/str.h"

namespace vantrel {

str record_mail_boundary();
void append_record_mail_part(str& body, str const& boundary, char const* type, str const& content);

}  // namespace vantrel
