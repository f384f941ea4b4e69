// Stand-ins of phone-feature services built later.
#include "apps/features/internal/standins.h"

namespace vantrel {

bool features_standin_recording = false;
std::vector<int> features_standin_notices;

void features_standin_notify_account_watchers(int account) {
  if (features_standin_recording) features_standin_notices.push_back(account);
}

}  // namespace vantrel
