// The accounts page's list after the account forms changed the domain:
// accounts made by CSV and by the ten-row form are listed with their
// types, an account of another domain is not, and accounts ticked in the
// list and disabled show as disabled when the list loads again.
#include <gtest/gtest.h>

#include <fstream>

#include "config/schema.h"
#include "tests/web/forms/account_test_util.h"
#include "web/templates/processor.h"

namespace vantrel {
namespace {

using testing_forms::account_env;
using testing_forms::decimal;
using testing_web::s;

// The JSON account list of domain a as the page loads it.
std::string account_list(account_env const& env) {
  http_request request;
  request.session_id = testing_forms::add_session(session::domain, {{"domain", decimal(env.a)}});
  expand_template(request, str("{ssi json_user_list all}"), str("dom_account_list.txt"));
  std::string out;
  for (str const& part : request.body_parts) out += s(part);
  return out;
}

// What python3's json module reads from the list: "name type disabled"
// lines in list order.
std::string python_accounts(std::string const& list) {
  std::ofstream("list.json", std::ios::binary) << list;
  std::string out;
  FILE* pipe = popen(
      "/usr/bin/python3 -S -c 'import json\n"
      "for a in json.load(open(\"list.json\"))[\"accounts\"]:\n"
      "    print(a[\"account\"], a[\"type\"], a[\"disabled\"] or \"-\")'",
      "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

TEST(web_forms_account_list, lists_accounts_the_forms_made) {
  account_env env;
  env.post(session::domain, {{"addacc", "1"},
                             {"type", ""},
                             {"csv", "alias,type,display_name\r\n"
                                     "60,extensions,\"Smith & Co <x>\"\r\n"
                                     "61,extensions,\r\n"
                                     "70,hunts,\r\n"}});
  env.post(session::domain, {{"addacc", "Add"}, {"type", "extensions"}, {"account1", "42"}});
  EXPECT_EQ(python_accounts(account_list(env)),
            "40 extensions -\n41 extensions -\n60 extensions -\n61 extensions -\n"
            "70 hunts -\n42 extensions -\n");

  // The list form sends the ticked names in "accounts".
  env.post(session::domain, {{"disable_selected", "1"}, {"accounts", "60 61"}});
  EXPECT_EQ(python_accounts(account_list(env)),
            "40 extensions -\n41 extensions -\n60 extensions true\n61 extensions true\n"
            "70 hunts -\n42 extensions -\n");
}

}  // namespace
}  // namespace vantrel
