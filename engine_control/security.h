#pragma once
// Password and security messages: SetPassword (a changed account password
// reaches the registration bindings), BlackListAdr (the address list blocked
// an address or cleared its failures), AdminEmail (the engine asks for a
// notice to the administrators) and ReportRejectedCertificate (a TLS peer's
// certificate kept for manual approval).
// Thread-safety: event writers run on any thread (they only post); the
// control-side readers run under ctrl_run_mutex (tables); soap_set_password
// under srv_run_mutex.

#include <atomic>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Base of the outside address-lookup page linked from a block notice; the
// link is base + "/ip/" + address + "#Geolocation-Information".
extern char const* const ip_lookup_base;

// Media time-out and call time-out notices counted by the control half (the
// SNMP agent reports them); they count whether or not the notice is sent.
extern std::atomic<int> rtp_timeout_count;
extern std::atomic<int> call_timeout_count;

// Owner apps/voicemail: the notices of system events (e-mail or SMS by the
// event's `email_` setting): domain, setting index, subject, body,
// attachment. Without it a notice is not sent.
struct notice_hooks {
  void (*send_event_notification)(int domain, int event, str const& subject, str const& body,
                                  str const& attachment) = nullptr;
};
extern hook_set<notice_hooks> notice_hook;
// Calls the installed notification service.
void notify_system_event(int domain, int event, str const& subject, str const& body,
                         str const& attachment);

// ---- writers ---------------------------------------------------------------------------

// Control side.
void post_set_password(str const& id, str const& password);
// Engine side (any thread).
void out_black_list_adr(str const& adr, int state, str const& reason, str const& body);
void out_admin_email(int domain, str const& type, str const& subject, str const& body,
                     str const& attachment);
// `der` is the certificate's DER bytes.
void out_report_rejected_certificate(str const& subject, str const& type, str const& der);

// "---BEGIN CERTIFICATE---", CR LF, the Base64 of the DER bytes in lines of
// 72 characters, CR LF, "---END CERTIFICATE---", CR LF.
str rejected_certificate_text(str const& der);

// ---- readers (in the dispatch tables) ------------------------------------------------

void soap_set_password(str const& content);
void soap_black_list_adr(str const& content);
void soap_admin_email(str const& content);
void soap_report_rejected_certificate(str const& content);

}  // namespace vantrel
