#include "provisioning/install.h"

#include "admin/neighbours.h"
#include "apps/attendant/neighbours.h"
#include "apps/voicemail/mailbox_recording.h"
#include "provisioning/http_provisioning.h"
#include "provisioning/redirect_client.h"
#include "provisioning/ringtone_catalogue.h"
#include "provisioning/tftp_server.h"
#include "provisioning/web_languages.h"
#include "server/hooks.h"
#include "sip/transport/plug_and_play.h"
#include "web/server/hooks.h"
#include "web/forms/neighbours.h"

namespace vantrel {

namespace {

// The catalogue's tone of the type ("internal", "intercom", "external").
str ring_melody_of_type(str const& type) {
  if (type == "intercom") return intercom_ringtone();
  if (type == "external") return external_ringtone();
  return internal_ringtone();
}

}  // namespace

void install_provisioning_hooks() {
  install_entry(provisioning_hook, &provisioning_hooks::prov_redirect_account_macs,
                prov_redirect_account_macs);
  install_entry(provisioning_hook, &provisioning_hooks::prov_redirect_delete_account,
                prov_redirect_delete_account);
  install_entry(provisioning_hook, &provisioning_hooks::prov_redirect_sync_all,
                prov_redirect_sync_all);
  forms_provisioning_hooks forms = forms_provisioning_hook.installed();
  forms.redirect_mac_update = prov_redirect_account_macs;
  forms.prov_redirect_sync_all = prov_redirect_sync_all;
  forms_provisioning_hook.install(forms);
  install_entry(attendant_neighbour_hook, &attendant_neighbour_hooks::account_web_language,
                account_web_language);
  install_entry(attendant_neighbour_hook, &attendant_neighbour_hooks::ring_melody_of_type,
                ring_melody_of_type);
  install_entry(admin_provisioning_hook, &admin_provisioning_hooks::deregister_redirect_macs,
                prov_redirect_delete_account);
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_web_language,
                account_web_language);
  install_entry(provisioning_hook, &provisioning_hooks::tftp_request, tftp_handle_request);
  install_entry(provisioning_hook, &provisioning_hooks::tftp_transfer_sockets,
                tftp_transfer_sockets);
  install_entry(provisioning_hook, &provisioning_hooks::tftp_transfer_packet,
                tftp_handle_transfer_packet);
  install_entry(pnp_provisioning_hook, &pnp_provisioning_hooks::tftp_port, tftp_listening_port);
  install_entry(web_provisioning_hook, &web_provisioning_hooks::http_provisioning_request,
                serve_provisioning_file);
}

}  // namespace vantrel
