// Stand-ins of services other folders build later.
#include "apps/features/internal/standins.h"

namespace vantrel {

bool features_standin_recording = false;
std::vector<std::string> features_standin_calls;

}  // namespace vantrel
