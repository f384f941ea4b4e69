#pragma once
// The presence-server client of one account: it registers the account's
// SIP address at the presence server (the SIP client side answers the
// server's NTLM challenges and signs the requests), publishes the account's
// phone state ("on the phone" or nothing) whenever it changes, and follows
// call control's LyncUpdate requests: a client that hears no LyncUpdate
// between two runs of its timer is dropped. Everything runs in the engine
// under srv_run_mutex (SIP and SIP timer threads); nothing else touches it.

#include <cstdint>
#include <map>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "foundation/timeout.h"
#include "foundation/timestamp.h"
#include "sip/message/sip_message.h"

namespace vantrel {

// The namespaces of the presence server's documents.
extern char const* const presence_rich_namespace;
extern char const* const presence_state_namespace;

class lync_client {
 public:
  // Draws the publication instance.
  lync_client();
  lync_client(lync_client const&) = default;
  lync_client& operator=(lync_client const&) = default;
  // Gives the registration dialog's CSeq counter back; the timer is
  // cancelled by its own destructor. Nothing is sent to the server.
  ~lync_client();

  // Stores call control's values, marks the client wanted, and registers
  // (idle or failed) or publishes a change (registered).
  void update(int domain_id, str const& display, str const& user, str const& auth,
              str const& pass, str const& server_address, str const& instance_id, int call_flag);
  // Any response to the client's REGISTER other than 100.
  void register_response(sip_message const& response);
  // Any response to the client's last SERVICE.
  void service_response(sip_message const& response);
  void send_register();
  void publish();
  // A fault body of the server: WrongDelta sets the version and publishes.
  void publish_fault(str const& body);
  // The publish document's body for the current state (also for tests).
  str publish_body() const;

  // SIP client side's NTLM context (kept by the SIP client side).
  int ntlm_state = 0;
  str ntlm_token;
  sip_message publish_request;
  sip_message register_request;
  int ntlm_version = 0;
  int ntlm2_keys = 0;
  str target_name;
  str realm;
  str opaque;
  str session_key;
  str client_signing_key;
  str client_sealing_key;
  str server_signing_key;
  str server_sealing_key;
  int message_count = 0;
  atimestamp context_expiry;
  // Call control's values.
  int domain = 0;
  str display_name;
  str user_name;
  str auth_name;
  str password;
  str address;
  str instance;
  int calls = 0;
  // Publication state.
  int changed = 0;
  // Bit 28 set, bits 29 to 31 clear.
  int publication_instance = 0;
  int publication_version = 0;
  int wanted = 0;
  sip_uri gruu;
  timeout timer;
  // 0 idle, 1 registering, 2 registered, 3 failed.
  int registration_state = 0;

 private:
  void arm_timer(int seconds);
  void log(int level, str const& message) const;
};

// The clients by user name (user@host). Guarded by srv_run_mutex.
std::map<str, lync_client>& lync_clients();
// The timer callback of a client: re-register when wanted, else drop it.
void lync_client_timer(str const& user_name);
// The response dispatch's entry: a REGISTER or SERVICE response of a
// client goes to it; 1 when a client took it.
int lync_dispatch_response(sip_message const& response);

// The services of the SIP transport that the clients use (owner
// sip/transport, installed whole by install_sip_registrar_hooks). No
// defaults: without them a request is not sent and no counter is kept.
struct lync_transport_hooks {
  // Sends a request (transaction, routing, NTLM signing by the client side).
  void (*send_packet)(sip_message& request) = nullptr;
  void (*new_dialog_cseq)(str const& call_id, str const& tag) = nullptr;
  void (*delete_dialog_cseq)(str const& call_id, str const& tag) = nullptr;
};
extern hook_set<lync_transport_hooks> lync_transport_hook;

}  // namespace vantrel
