// The hook entries of phone provisioning's number forms, languages and
// catalogues: see catalogue_install.h.
#include "provisioning/catalogue_install.h"

#include <cstring>

#include "admin/neighbours.h"
#include "call_legs/ring_tones.h"
#include "provisioning/catalogue_selects.h"
#include "provisioning/dialplan_catalogue.h"
#include "provisioning/number_forms.h"
#include "provisioning/pnp_catalogue.h"
#include "provisioning/template_engine.h"
#include "provisioning/template_values.h"
#include "provisioning/ringtone_catalogue.h"
#include "provisioning/web_languages.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "server/meminfo.h"
#include "sip/registrar/control/neighbours.h"
#include "sip/transport/plug_and_play.h"
#include "web/server/dispatcher.h"
#include "web/server/file_store.h"
#include "web/server/hooks.h"
#include "web/templates/neighbours.h"

namespace vantrel {

void register_provisioning_files(void (*add)(char const* name, unsigned char* data,
                                                       int length));

namespace {

// The memory report's lines of the catalogues (ctrl_run_mutex held).
int count_pnp_entries() { return static_cast<int>(pnp_entries().size()); }
int count_pnp_prefix() { return static_cast<int>(provisioning_name_patterns.size()); }
int count_pnp_user_agent() { return static_cast<int>(tftp_user_agent_words.size()); }

void install_meminfo_counter(char const* label, int (*counter)()) {
  for (int i = 0; i < meminfo_count_lines; i++) {
    if (std::strcmp(meminfo_labels[i], label) == 0) meminfo_counter[i] = counter;
  }
}

}  // namespace

void install_provisioning_catalogue_hooks() {
  register_provisioning_files(register_built_in_file);

  install_entry(provisioning_hook, &provisioning_hooks::load_pnp_vendors, load_pnp_vendors);
  install_entry(provisioning_hook, &provisioning_hooks::load_pnp_ringtones, load_pnp_ringtones);
  install_entry(provisioning_hook, &provisioning_hooks::load_pnp_dialplans, load_pnp_dialplans);
  install_number_form_entries();
  install_entry(registrar_provisioning_hook, &registrar_provisioning_hooks::global_number_of_domain,
                global_number_of_domain);

  install_entry(web_provisioning_hook, &web_provisioning_hooks::system_web_language,
                system_web_language);
  install_entry(web_provisioning_hook, &web_provisioning_hooks::domain_web_language,
                domain_web_language);
  install_entry(web_provisioning_hook, &web_provisioning_hooks::account_web_language,
                account_web_language);
  install_entry(outbound_provisioning_hook, &outbound_provisioning_hooks::domain_web_language,
                domain_web_language);
  install_entry(admin_provisioning_hook, &admin_provisioning_hooks::account_web_language,
                account_web_language);
  install_entry(templates_provisioning_hook, &templates_provisioning_hooks::account_web_language,
                account_web_language);

  install_entry(templates_provisioning_hook, &templates_provisioning_hooks::melody_select,
                melody_select);
  install_entry(templates_provisioning_hook, &templates_provisioning_hooks::dialplan_select,
                dialplan_select);
  install_entry(legs_ringtone_hook, &legs_ringtone_hooks::find_ringtone, find_ringtone);
  install_entry(pnp_provisioning_hook, &pnp_provisioning_hooks::pnp_catalogue, pnp_catalogue);
  install_entry(pnp_provisioning_hook, &pnp_provisioning_hooks::expand_map_variables,
                expand_map_variables);
  install_entry(templates_provisioning_hook, &templates_provisioning_hooks::pbx_address,
                pbx_address);

  install_meminfo_counter("ringtone_entries", ringtone_count);
  install_meminfo_counter("pnp_entries", count_pnp_entries);
  install_meminfo_counter("pnp_prefix", count_pnp_prefix);
  install_meminfo_counter("pnp_user_agent", count_pnp_user_agent);
}

}  // namespace vantrel
