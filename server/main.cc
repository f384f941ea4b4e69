// The program `vantrel`: every owner installs its hook groups, then the
// server starts. A folder that provides hooks adds two lines here, in the
// order of cmake/folders.cmake: the include of the header that declares its
// `install_<folder>_hooks()` and the call (see "Hooks" in server/README.md).
// Nothing runs in parallel yet, so the groups are in place before any
// thread reads them.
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
#include "server/startup.h"
#include "sip/registrar/control/install.h"
#include "sip/registrar/install.h"
#include "sip/transport/install.h"
#include "web/forms/install.h"
#include "web/server/install.h"
#include "web/templates/install.h"
// Installed last: after the registrar, whose trunk challenge entry it keeps.
#include "call_legs/install.h"
#include "engine_control/engine/install.h"

int main(int argc, char** argv) {
  vantrel::install_engine_control_hooks();
  vantrel::install_server_hooks();
  vantrel::install_media_codecs_hooks();
  vantrel::install_media_files_hooks();
  vantrel::install_media_mixing_hooks();
  vantrel::install_sip_transport_hooks();
  vantrel::install_sip_registrar_hooks();
  vantrel::install_sip_registrar_control_hooks();
  vantrel::install_call_control_hooks();
  vantrel::install_routing_records_hooks();
  vantrel::install_routing_outbound_hooks();
  vantrel::install_routing_extcall_hooks();
  vantrel::install_apps_attendant_hooks();
  vantrel::install_apps_voicemail_hooks();
  vantrel::install_apps_acd_hooks();
  vantrel::install_apps_group_hooks();
  vantrel::install_apps_features_hooks();
  vantrel::install_web_server_hooks();
  vantrel::install_web_templates_hooks();
  vantrel::install_web_forms_hooks();
  vantrel::install_admin_hooks();
  vantrel::install_cti_hooks();
  vantrel::install_provisioning_hooks();
  vantrel::install_clients_hooks();
  vantrel::install_provisioning_catalogue_hooks();
  vantrel::install_call_legs_hooks();
  vantrel::install_engine_control_engine_hooks();
  return vantrel::server_main(argc, argv);
}
