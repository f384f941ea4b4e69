#pragma once
// NTLM towards a Lync-type presence server, carried in SIP: answering the
// server's NTLM challenge for a client (reading the challenge message,
// making the authenticate message and the session keys), and the client's
// real Authorization on every request it sends (parameter list, signature
// over selected message fields, life of the security context).
// srv_run_mutex held by every caller; the clients belong to the engine.

#include "foundation/str.h"

namespace vantrel {

class lync_client;
class sip_message;

// The NTLM branch of answering a challenge value (`parameters`: the text
// after "NTLM"). 0 when no client's REGISTER or SERVICE uses the Call-ID
// (the walk goes on with the next value); otherwise 1 with `answer` set to
// the marker "NTLM <client>" that the send path replaces, or empty when an
// established context could not read the challenge (the client is reset).
int ntlm_answer_challenge(str const& call_id, str const& parameters, str const& user,
                          str const& password, str& answer);

// Adds the client's Authorization to an outgoing message and moves its
// NTLM state (0 negotiate, 1 authenticate + first signature, 2 signed).
// An expired context (28,500 s) sends the message unsigned and resets it.
void ntlm_sign_message(lync_client& client, sip_message& message);
// The parameter list: qop, opaque, realm, targetname, gssapi-data (with
// `always` or a token), version (above 2).
str ntlm_auth_params(lync_client const& client, str const& token, int always);
// ", crand=..., cnum=..., response=..." over the signature buffer, raising
// cnum; empty for protocol version 3 or below.
str ntlm_signature_params(lync_client& client, sip_message const& message);
// The fields the signature covers, each between '<' and '>'.
str signature_buffer(sip_message const& message, str const& scheme, str const& crand, int cnum,
                     str const& realm, str const& target_name, int version);
// Double quotes around the text, a backslash before '"', '\', control
// bytes, DEL and bytes of 128 and above.
str quote_escaped(str const& text);

// The transport's registrar-hook entries: a client of that name exists;
// sign a message for it.
int is_lync_client_name(str const& name);
void ntlm_sign_named(sip_message& message, str const& client);

}  // namespace vantrel
