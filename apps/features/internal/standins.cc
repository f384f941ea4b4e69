// Stand-ins of services other folders build later.
#include "apps/features/internal/standins.h"

#include "foundation/format.h"
#include "foundation/xml.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

bool features_standin_recording = false;
std::vector<std::string> features_standin_wakeups;
std::vector<std::string> features_standin_calls;

str features_standin_acd_queue_directory_xml(int, int queue) {
  return str_format("<?xml version=\"1.0\"?>\r\n<directory name=\"%m\"/>\r\n",
                    str::arg_str(get_user_name(queue)));
}

void features_add_wakeup_element(int account, str const& kind, int64_t when, str const& text1,
                                 str const& text2) {
  if (!features_standin_recording) return;
  features_standin_wakeups.push_back(std::string(kind.view()) + "|" + std::to_string(account) +
                                     "|" + std::to_string(when) + "|" + std::string(text1.view()) +
                                     "|" + std::string(text2.view()));
}

}  // namespace vantrel
