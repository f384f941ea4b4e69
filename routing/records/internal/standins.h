#pragma once
// The stand-ins of the call records' hook groups (routing/records/neighbours.h)
// and of the record delivery: each writes one log line (category general,
// level 6) saying what its owner would do.

#include <vector>

#include "foundation/str.h"
#include "routing/records/call_records.h"

namespace vantrel {

void records_standin_send_email_to_user(int account, str const& body,
                                        std::vector<namepair> const& headers);
void records_standin_notify_call_list(int account);
// The record's delivery to the collectors: nothing yet.
void records_standin_deliver_call_record(call_record const& record);

}  // namespace vantrel
