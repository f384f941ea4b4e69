#include "web/templates/internal/agent_groups_standin.h"

namespace vantrel {

str templates_standin_agent_group_names(int) { return str(); }

}  // namespace vantrel
