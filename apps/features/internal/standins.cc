// Stand-ins of services other folders build later.
#include "apps/features/internal/standins.h"

#include "foundation/format.h"
#include "foundation/xml.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

bool features_standin_recording = false;
std::vector<std::string> features_standin_calls;

void features_standin_send_button_update(int button, int forced) {
  if (features_standin_recording) {
    features_standin_calls.push_back("send_button_update|" + std::to_string(button) + "|" +
                                     std::to_string(forced));
  }
}

str features_standin_acd_queue_directory_xml(int, int queue) {
  return str_format("<?xml version=\"1.0\"?>\r\n<directory name=\"%m\"/>\r\n",
                    str::arg_str(get_user_name(queue)));
}

}  // namespace vantrel
