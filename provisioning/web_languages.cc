// The web and audio languages of the system, a domain and an account.
#include "provisioning/web_languages.h"

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

str setting_or_english(int setting_id) {
  str const language = ctrl_read_registry(setting_id);
  return language.empty() ? str("en") : language;
}

}  // namespace

str system_web_language() { return setting_or_english(setting::language_web); }

str system_audio_language() { return setting_or_english(setting::language_audio); }

str domain_web_language(int domain) {
  if (domain != 0) {
    str const own = tables::domains.get(domain, "lang_web");
    if (!own.empty()) return own;
  }
  return system_web_language();
}

str account_web_language(int account) {
  if (account != 0) {
    str const own =
        call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("lang_web"));
    if (!own.empty()) return own;
  }
  return domain_web_language(account != 0 ? get_user_domain(account) : 0);
}

}  // namespace vantrel
