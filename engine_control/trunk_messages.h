#pragma once
// The trunk messages: SetupTrunk (a trunk's whole configuration), DeleteTrunk,
// ReregisterTrunk and RefreshTrunkRegistration from the control half, and the
// TrunkStatus event with which the engine reports each final response to a
// trunk's REGISTER. Writers post; `read_setup_trunk` decodes a SetupTrunk for
// the engine's reader. Thread-safety: writers run under their half's run
// mutex; the decoder is a plain function.

#include "foundation/str.h"

namespace vantrel {

// ---- writers (control side) ------------------------------------------------------------

// SetupTrunk's elements as texts; the engine's decoder reads them back into
// the same record.
struct setup_trunk_values {
  int domain = 0;
  str name;  // the row id in decimal
  str trunk_name;
  str display_name;
  str type;
  str account;
  str registrar;
  str username;
  str password;
  str outbound_proxy;
  str expires;
  str fraction;
  str minimum;
  str keepalive;
  str rfc_rtp;
  str analog;
  str prack;
  str dtmf;
  str use_uuid;
  str uuid;
  str direction;
  str disabled;
  str proxy_require;
  str address;
  str domains;
  str dids;
  str area_code;
  str country_code;
  str cid_update;
  str rtp_begin;
  str rtp_end;
  str rtcp_xr;
};

// Every value is XML-escaped, the flags included.
void post_setup_trunk(setup_trunk_values const& v);
void post_delete_trunk(str const& name);
void post_reregister_trunk(str const& name);
void post_refresh_trunk_registration();

// ---- events (engine) -------------------------------------------------------------------

void out_trunk_status(str const& trunk, str const& message, str const& minor, str const& report);

// ---- decoded request (engine) ----------------------------------------------------------

// A decoded SetupTrunk: `text` holds each element's text as received, with
// `expires` "3600", `fraction` "128" and `minimum` "10" when absent; beside
// it the flags and the port range as numbers, `rtp_begin`/`rtp_end` -1 when
// absent (the reader then takes the settings).
struct setup_trunk_input {
  setup_trunk_values text;
  int rfc_rtp = 0;
  int analog = 0;
  int prack = 1;
  int dtmf = 0;
  int disabled = 0;
  int rtp_begin = -1;
  int rtp_end = -1;
  int rtcp_xr = 0;
};
setup_trunk_input read_setup_trunk(str const& content);

struct trunk_status_input {
  str trunk;
  str message;
  str minor;
  str report;
};
trunk_status_input read_trunk_status(str const& content);

// The control side's reader of TrunkStatus (ctrl_run_mutex held): stores
// Message and Minor in the trunk's row (written once, without the change
// callback, so no SetupTrunk follows), logs "Trunk status" once per change
// of Message and hands the notices that the row's send_email asks for to
// send_event_notification. A key that names no row does nothing.
void soap_trunk_status(str const& content);

}  // namespace vantrel
