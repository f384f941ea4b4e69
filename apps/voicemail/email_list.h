#pragma once
// Plain notices by e-mail to a list of addresses (call records of trunk
// calls, system notices, reports): the system's sender and mail-server
// account. One message per address; nothing is retried here.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/email_text.h"
#include "foundation/str.h"

namespace vantrel {

// Queues the message once for every address of the ";"-separated list that
// parses; the subject gets the system name in front when one is set. An
// empty `transfer_encoding` leaves that header out. Nothing is sent without
// the system's sender address ("email_from").
void send_email_to_list(str const& addresses, str const& subject, str const& body,
                        str const& content_type, str const& transfer_encoding);
// A text notice: without an attachment the body wrapped at 72 columns (CR LF
// line ends) as "text/plain"; with one, body and attachment unwrapped as the
// two Base64 "text/plain" parts of send_multipart_email.
void send_text_email(str const& addresses, str const& subject, str const& body,
                     str const& attachment);
// Two parts, each Base64 in lines of 72, under a new boundary; `headers`
// (the caller's extra headers) gets Content-Type "multipart/mixed" and the
// Subject, each replacing an entry of that name.
void send_multipart_email(str const& addresses, str const& subject, str const& part1,
                          str const& type1, str const& part2, str const& type2,
                          email_headers& headers);
// The body of a multipart/mixed message with these two Base64 parts.
str multipart_body(str const& boundary, str const& part1, str const& type1, str const& part2,
                   str const& type2);

}  // namespace vantrel
