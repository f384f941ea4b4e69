// Account types, extension settings and languages.
#include "admin/directory/account_types.h"

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool has_type(int account, char const* type) {
  return account != 0 && tables::users.get(account, "type") == type;
}

str first_of(str const& a, str const& b) {
  if (!a.empty()) return a;
  if (!b.empty()) return b;
  return str("en");
}

}  // namespace

bool is_extension(int account) { return has_type(account, "extensions"); }
bool is_attendant(int account) { return has_type(account, "attendants"); }
bool is_acd(int account) { return has_type(account, "acds"); }
bool is_hunt(int account) { return has_type(account, "hunts"); }
bool is_hoot(int account) { return has_type(account, "hoots"); }
bool is_orbit(int account) { return has_type(account, "orbits"); }
bool is_srvflag(int account) { return has_type(account, "srvflags"); }
bool is_ivrnode(int account) { return has_type(account, "ivrnodes"); }
bool is_callingcard(int account) { return has_type(account, "callingcards"); }

str get_extension_value(int account, str const& column) {
  int const row = extension_row(account);
  return row == 0 ? str() : tables::extensions.get(row, column);
}

int extension_row(int account) {
  return is_extension(account) ? tables::users.get(account, "id").to_int() : 0;
}

str account_sip_uri(int domain, str const& name) {
  return str_format("<sip:%s@%s>", str::arg_str(name), str::arg_str(get_domain_name(domain)));
}

str domain_audio_language(int domain) {
  return first_of(tables::domains.get(domain, "lang_audio"),
                  ctrl_read_registry(setting::language_audio));
}

str domain_tones_language(int domain) {
  return first_of(tables::domains.get(domain, "lang_tones"),
                  ctrl_read_registry(setting::language_tones));
}

str account_audio_language(int account, int domain) {
  str const own = get_extension_value(account, "lang_audio");
  return own.empty() ? domain_audio_language(domain) : own;
}

str account_domain_audio_language(int account) {
  return domain_audio_language(get_user_domain(account));
}

}  // namespace vantrel
