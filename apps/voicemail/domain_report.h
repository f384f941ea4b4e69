#pragma once
// The daily status report of a domain to the hosting provider: how many
// enabled accounts of each type the domain has and how many registrations
// its extensions hold, as a plain-text attachment.
// Thread-safety: the midnight jobs, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// The attachment text of the report of `domain` for the day `date`
// ("2013/08/17"): the counts at this moment.
str domain_report_text(int domain, str const& subject, str const& date);
// Sends the report to every address of the ";"-separated list that parses
// (one e-mail each, logged "Sending CDR email to ..."); the date is the
// domain's local date 12 hours before now.
void email_domain_report(int domain, str const& recipients);

}  // namespace vantrel
