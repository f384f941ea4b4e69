// Stand-ins of phone-feature services built later.
#include "apps/features/internal/standins.h"

namespace vantrel {

bool features_standin_recording = false;
std::vector<int> features_standin_notices;
std::vector<std::string> features_standin_wakeups;

void features_standin_notify_account_watchers(int account) {
  if (features_standin_recording) features_standin_notices.push_back(account);
}

void features_add_wakeup_element(int account, str const& kind, int64_t when, str const& text1,
                                 str const& text2) {
  if (!features_standin_recording) return;
  features_standin_wakeups.push_back(std::string(kind.view()) + "|" + std::to_string(account) +
                                     "|" + std::to_string(when) + "|" + std::string(text1.view()) +
                                     "|" + std::string(text2.view()));
}

}  // namespace vantrel
