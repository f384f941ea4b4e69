#include "web/forms/internal/greeting_standins.h"

namespace vantrel {

void hoot_delete_recording(int, str const&) {}

}  // namespace vantrel
