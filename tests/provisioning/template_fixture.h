#pragma once
// A domain with five extensions, a catalogue with a plain and an XML file,
// and helpers to expand a template for the first n of the accounts.

#include <string>
#include <vector>

#include "admin/directory/account_types.h"
#include "provisioning/pnp_catalogue.h"
#include "provisioning/template_engine.h"
#include "server/hooks.h"
#include "tests/provisioning/provisioning_fixture.h"

namespace vantrel::testing_provisioning {

using request_map = std::map<str, str>;

class template_test : public provisioning_test {
 protected:
  void SetUp() override {
    provisioning_test::SetUp();
    // The account settings as the program reads them (admin's directory).
    install_entry(accounts_hook, &accounts_hooks::get_extension_value, get_extension_value);
    clear_pnp_catalogue();
    load_pnp_vendors(
        "<plug-and-play><file name=\"t.cfg\"><pattern>t.cfg</pattern></file>"
        "<file name=\"t.xml\" encoding=\"xml\"><pattern>t.xml</pattern></file></plug-and-play>");
    domain_ = testing_rows::make_domain("example.com");
    static char const* const names[] = {"101", "102", "103", "104", "105"};
    for (char const* name : names) accounts_.push_back(testing_rows::make_account(domain_, name));
    (void)log_lines();
  }
  void TearDown() override {
    clear_pnp_catalogue();
    accounts_hook.reset();
  }

  // The first n accounts, main account first.
  std::vector<int> first(int n) const { return {accounts_.begin(), accounts_.begin() + n}; }

  std::string expand(std::string const& text, int accounts, request_map const& request = {},
                     char const* file = "t.cfg") {
    return s(expand_pnp_template(str(text.c_str()), str(file),
                                 str(std::string(file) == "t.xml" ? "xml" : ""), first(accounts),
                                 request, 1));
  }

  static void parameter(char const* name, char const* value) {
    int const row = tables::pnp_parms.create_row(false);
    tables::pnp_parms.set(row, "name", name);
    tables::pnp_parms.set(row, "value", value);
  }

  int domain_ = 0;
  std::vector<int> accounts_;
};

}  // namespace vantrel::testing_provisioning
