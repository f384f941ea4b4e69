#pragma once
// Stand-ins of the services that the Message reader and the SendMessage
// reader use until their owners install them (message_control_hook,
// message_engine_hook): the least table work, or a log line where the
// service itself is not built. Control-side ones need ctrl_run_mutex.

#include <map>

#include "foundation/str.h"

namespace vantrel {

int message_standin_send_binding_request(str const& id, str const& method, str const& to,
                                         str const& from, str const& call_id, str const& type,
                                         str const& body, std::map<str, str> const& headers);
str message_standin_get_user_name(int account);
str message_standin_get_display_name(int account);
int message_standin_get_user_domain(int account);

}  // namespace vantrel
