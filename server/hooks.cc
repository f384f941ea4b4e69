// The hook groups of the server core with their defaults, and the stand-ins
// that live here.
#include "server/hooks.h"

#include "config/backup.h"
#include "engine_control/system_messages.h"
#include "engine_control/trunk_messages.h"
#include "foundation/file.h"
#include "foundation/timestamp.h"
#include "server/startup.h"
#include "server/timezone.h"
#include "server/web_connection.h"

namespace vantrel {

hook_set<sip_transport_hooks> sip_transport_hook;
hook_set<call_legs_hooks> call_legs_hook;
// The engine control protocol's writers lie below this layer: Reset at a
// restart, RefreshTrunkRegistration every 10 s, ReplicateDomains at start.
hook_set<engine_control_hooks> engine_control_hook{
    {.post_reset = post_reset,
     .post_refresh_trunk_registration = post_refresh_trunk_registration,
     .post_replicate_domains = post_replicate_domains}};
hook_set<call_control_hooks> call_control_hook;
hook_set<stop_hooks> stop_hook;
hook_set<codecs_hooks> codecs_hook;
hook_set<audio_files_hooks> audio_files_hook;
hook_set<records_hooks> records_hook;
hook_set<routing_hooks> routing_hook;
hook_set<voicemail_hooks> voicemail_hook;
hook_set<group_features_hooks> group_features_hook;
hook_set<phone_features_hooks> phone_features_hook;
hook_set<web_hooks> web_hook;
hook_set<accounts_hooks> accounts_hook;
hook_set<cti_hooks> cti_hook;
hook_set<provisioning_hooks> provisioning_hook;
hook_set<clients_hooks> clients_hook;
hook_set<statistics_hooks> statistics_hook;
hook_set<midnight_hooks> midnight_hook;
hook_set<backup_hooks> backup_hook{{.restore_default_config = restore_default_config}};

str server_get_file(str const& name) { return call_hook(web_hook, &web_hooks::get_file, name); }

}  // namespace vantrel
