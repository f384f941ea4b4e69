// The install of every owner's hook groups. A folder that provides hooks
// adds two lines here, in the order of cmake/folders.cmake: the include of
// the header that declares its `install_<folder>_hooks()` and the call (see
// "Hooks" in server/README.md).
#include "server/program_hooks.h"

#include "admin/install.h"
#include "apps/acd/install.h"
#include "apps/attendant/install.h"
#include "apps/features/install.h"
#include "apps/group/install.h"
#include "apps/voicemail/install.h"
#include "call_control/install.h"
#include "clients/install.h"
#include "cti/install.h"
#include "engine_control/install.h"
#include "media/codecs/install.h"
#include "media/files/install.h"
#include "media/mixing/install.h"
#include "provisioning/catalogue_install.h"
#include "provisioning/install.h"
#include "routing/extcall/install.h"
#include "routing/outbound/install.h"
#include "routing/records/install.h"
#include "server/install.h"
#include "sip/registrar/control/install.h"
#include "sip/registrar/install.h"
#include "sip/transport/install.h"
#include "web/forms/install.h"
#include "web/server/install.h"
#include "web/templates/install.h"
// Installed last: after the registrar, whose trunk challenge entry it keeps.
#include "call_legs/install.h"
#include "engine_control/engine/install.h"

namespace vantrel {

void install_program_hooks() {
  install_engine_control_hooks();
  install_server_hooks();
  install_media_codecs_hooks();
  install_media_files_hooks();
  install_media_mixing_hooks();
  install_sip_transport_hooks();
  install_sip_registrar_hooks();
  install_sip_registrar_control_hooks();
  install_call_control_hooks();
  install_routing_records_hooks();
  install_routing_outbound_hooks();
  install_routing_extcall_hooks();
  install_apps_attendant_hooks();
  install_apps_voicemail_hooks();
  install_apps_acd_hooks();
  install_apps_group_hooks();
  install_apps_features_hooks();
  install_web_server_hooks();
  install_web_templates_hooks();
  install_web_forms_hooks();
  install_admin_hooks();
  install_cti_hooks();
  install_provisioning_hooks();
  install_clients_hooks();
  install_provisioning_catalogue_hooks();
  install_call_legs_hooks();
  install_engine_control_engine_hooks();
}

}  // namespace vantrel
