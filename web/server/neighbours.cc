// The hook groups of the call services below, with the stand-ins as
// defaults.
#include "web/server/neighbours.h"

#include "web/server/internal/standins.h"

namespace vantrel {

hook_set<web_group_hooks> web_group_hook(web_group_hooks{
    .page_audio_file = web_standin_page_audio_file,
});

hook_set<web_features_hooks> web_features_hook(web_features_hooks{
    .notify_account_watchers = web_standin_notify_account_watchers,
});

}  // namespace vantrel
