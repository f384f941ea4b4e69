#pragma once
// The engine's readers of the dialog requests of call control: policy,
// credentials and state of an incoming port, the named dialog timers,
// caller-id updates and port removal. They act on the call ports of
// call_legs. `install_dialog_readers` registers them in the request table;
// the program installs them before threads start.
// Thread-safety: readers run on the SIP timer thread under srv_run_mutex.

#include "foundation/str.h"

namespace vantrel {

void soap_set_dialog_policy(str const& content);
void soap_set_dialog_credentials(str const& content);
void soap_set_dialog_state(str const& content);
void soap_set_dialog_timeout(str const& content);
void soap_clear_dialog_timeout(str const& content);
void soap_set_dialog_cid(str const& content);
void soap_delete_call_port(str const& content);

void install_dialog_readers();

}  // namespace vantrel
