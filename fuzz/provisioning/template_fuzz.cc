// Expands a phone template (the bytes up to the first NUL) for a phone whose
// model is the rest, with two bound accounts, parameters that include each
// other and an address book; plain and XML. The result must come back, with
// every recorded secret inside it.
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "fuzz/foundation/nul_split.h"
#include "provisioning/pnp_catalogue.h"
#include "provisioning/template_engine.h"

using vantrel::str;

namespace {

str number(int n) { return str(n, 0); }

char scratch[] = "/tmp/vantrel-fuzz-XXXXXX";

// Removes the scratch folder with everything in it at exit.
void remove_scratch() {
  if (chdir("/") != 0) return;
  nftw(scratch, [](char const* p, struct stat const*, int, FTW*) { return remove(p); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

int account(int domain, char const* name) {
  namespace t = vantrel::tables;
  int const user = t::users.create_row(false);
  int const alias = t::user_alias.create_row(false);
  t::user_alias.set(alias, "user", number(user));
  t::user_alias.set(alias, "domain", number(domain));
  t::user_alias.set(alias, "name", name);
  int const ext = t::extensions.create_row(false);
  t::extensions.set(ext, "password", "secret&pw");
  t::users.set(user, "alias", number(alias));
  t::users.set(user, "domain", number(domain));
  t::users.set(user, "type", "extensions");
  t::users.set(user, "id", number(ext));
  return user;
}

std::vector<int> const& setup() {
  static std::vector<int> accounts;
  if (!accounts.empty()) return accounts;
  // Rows written by the expansion (last-call stamps) go to a scratch folder.
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) abort();
  atexit(remove_scratch);
  vantrel::set_setting_defaults();
  vantrel::declare_tables();
  vantrel::load_pnp_vendors(
      "<plug-and-play><file name=\"t.cfg\"><pattern>t.cfg</pattern></file>"
      "<file name=\"t.xml\" encoding=\"xml\"><pattern>t.xml</pattern></file></plug-and-play>");
  namespace t = vantrel::tables;
  int const domain = t::domains.create_row(false);
  t::domains.set(domain, "name", "example.com");
  char const* const parameters[][2] = {
      {"a", "x{parameter b}"}, {"b", "{loop-start}{parameter a}{loop-end}"}, {"n", "3"}};
  for (auto const& p : parameters) {
    int const row = t::pnp_parms.create_row(false);
    t::pnp_parms.set(row, "name", p[0]);
    t::pnp_parms.set(row, "value", p[1]);
  }
  accounts = {account(domain, "101"), account(domain, "102")};
  for (int i = 0; i < 3; i++) {
    int const row = t::adrbook.create_row(false);
    t::adrbook.set(row, "domain", number(domain));
    t::adrbook.set(row, "name", "A&B");
  }
  return accounts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vantrel::ctrl_run_mutex.lock("fuzz", __LINE__);
  std::vector<int> const& accounts = setup();
  str text, model;
  nul_split(data, size, text, model);
  std::map<str, str> const request{{str("model"), model}, {str("mac"), model}};
  for (char const* file : {"t.cfg", "t.xml"}) {
    std::vector<vantrel::pnp_secret_span> secrets;
    str const out = vantrel::expand_pnp_template(text, str(file), str(file[2] == 'x' ? "xml" : ""),
                                                 accounts, request, 1, &secrets);
    int at = 0;
    for (auto const& s : secrets) {
      if (s.offset < at || s.length <= 0 || s.offset + s.length > out.length()) __builtin_trap();
      at = s.offset + s.length;
    }
    (void)vantrel::mask_pnp_secrets(out, secrets);
  }
  (void)vantrel::expand_map_variables(text, request);
  vantrel::ctrl_run_mutex.unlock("fuzz", __LINE__);
  return 0;
}
