// The transport's installed hooks: the engine events of legs it ends go to
// the control protocol's writers, not to the recording defaults.
#include <gtest/gtest.h>

#include "engine_control/browser_phone.h"
#include "engine_control/dialog_events.h"
#include "foundation/hooks.h"
#include "sip/transport/hooks.h"
#include "sip/transport/install.h"

namespace vantrel {
namespace {

TEST(transport_install, engine_events_go_to_the_control_writers) {
  install_sip_transport_hooks();
  EXPECT_EQ(hook_function(control_event_hook, &control_event_hooks::out_dialog_hangup),
            &out_dialog_hangup);
  EXPECT_EQ(hook_function(control_event_hook, &control_event_hooks::out_sip_response),
            &out_sip_response);
  control_event_hook.reset();
}

}  // namespace
}  // namespace vantrel
