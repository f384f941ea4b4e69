// Stand-ins of services other folders build later.
#include "apps/features/internal/standins.h"

namespace vantrel {

bool features_standin_recording = false;
std::vector<std::string> features_standin_calls;

void features_standin_send_button_update(int button, int forced) {
  if (features_standin_recording) {
    features_standin_calls.push_back("send_button_update|" + std::to_string(button) + "|" +
                                     std::to_string(forced));
  }
}

}  // namespace vantrel
