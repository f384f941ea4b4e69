#pragma once
// Helpers of the server tests: configuration rows made in a fresh working
// folder (see tests/config/config_test_util.h for the folder and the lock).
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel::testing_server {

// Domains, accounts and their aliases as every other folder's tests make
// them.
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;

}  // namespace vantrel::testing_server
