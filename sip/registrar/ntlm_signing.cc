// NTLM challenges and message signing for the Lync-type clients: see
// ntlm_signing.h.
#include "sip/registrar/ntlm_signing.h"

#include <vector>

#include "config/run_mutex.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/lync_client.h"
#include "sip/registrar/ntlm.h"

namespace vantrel {

namespace {

constexpr int context_seconds = 28500;
constexpr uint32_t extended_session_security = NEGOTIATE_128 | NEGOTIATE_NTLM2_KEY;

// The client whose REGISTER or SERVICE request uses the Call-ID, in the
// order of the client table.
lync_client* client_of_call_id(str const& call_id, str& name) {
  for (auto& [key, client] : lync_clients()) {
    if ((!client.register_request.empty() && client.register_request.call_id == call_id) ||
        (!client.publish_request.empty() && client.publish_request.call_id == call_id)) {
      name = key;
      return &client;
    }
  }
  return nullptr;
}

// The first URI of the scheme(s) among the identity values.
str first_identity(std::vector<from_to_spec> const& values, bool sip) {
  for (auto const& v : values) {
    str const scheme = v.addr_spec().get_scheme();
    if (sip ? (scheme == "sip" || scheme == "sips") : scheme == "tel") return v.addr_spec().serialize();
  }
  return str();
}

str angle(str const& text) { return str("<") + text + ">"; }

}  // namespace

str quote_escaped(str const& text) { return quote_string(text); }

int ntlm_answer_challenge(str const& call_id, str const& parameters, str const& user,
                          str const& password, str& answer) {
  srv_run_mutex.must_own("ntlm_answer_challenge", __LINE__);
  answer.clear();
  str name;
  lync_client* client = client_of_call_id(call_id, name);
  if (!client) return 0;
  client->target_name = get_list_parameter(parameters, str("targetname"), ',');
  client->realm = get_list_parameter(parameters, str("realm"), ',');
  client->ntlm_version = get_list_parameter(parameters, str("version"), ',').to_int();
  client->opaque = get_list_parameter(parameters, str("opaque"), ',');
  str const gssapi = get_list_parameter(parameters, str("gssapi-data"), ',');
  if (client->ntlm_state == 0) {
    client->ntlm_token.clear();
  } else if (client->ntlm_state == 1) {
    if (!gssapi.empty()) {
      // The NTLMv2 time stamp is UTC (seconds since 1970), whatever the
      // server's zone.
      NtlmType2Msg challenge(gssapi, 1, static_cast<int64_t>(atimestamp::now().get_time()));
      if (challenge.IsOk()) {
        client->ntlm_token = challenge.BuildType3Msg(user, password);
        client->session_key = challenge.GetSessionKey();
        if (challenge.FlagIsSet(extended_session_security)) {
          client->ntlm2_keys = 1;
          client->client_signing_key = ntlm2_derive_key(client->session_key, ntlm_client_signing_magic);
          client->client_sealing_key = ntlm2_derive_key(client->session_key, ntlm_client_sealing_magic);
          client->server_signing_key = ntlm2_derive_key(client->session_key, ntlm_server_signing_magic);
          client->server_sealing_key = ntlm2_derive_key(client->session_key, ntlm_server_sealing_magic);
        }
      }
    }
  } else {
    NtlmType2Msg challenge(parameters, 0, 0);
    if (!challenge.IsOk()) {
      client->ntlm_state = 0;
      client->ntlm_token.clear();
      return 1;
    }
    client->ntlm_token = challenge.BuildType3Msg(user, password);
  }
  answer = str("NTLM ") + name;
  return 1;
}

str ntlm_auth_params(lync_client const& client, str const& token, int always) {
  str out = "qop=\"auth\"";
  if (!client.opaque.empty()) out += str(", opaque=") + quote_escaped(client.opaque);
  out += str(", realm=") + quote_escaped(client.realm) + ", targetname=" + quote_escaped(client.target_name);
  if (always == 1 || !token.empty()) out += str(", gssapi-data=") + quote_escaped(token);
  if (client.ntlm_version > 2) out += str_format(", version=%d", str::arg_int(client.ntlm_version));
  return out;
}

str signature_buffer(sip_message const& message, str const& scheme, str const& crand, int cnum,
                     str const& realm, str const& target_name, int version) {
  str out = str_format("<%s><%s><%u><%s><%s><%s><%u><%s><%s><%s>", str::arg_str(scheme),
                       str::arg_str(crand), str::arg_unsigned_int(static_cast<unsigned>(cnum)),
                       str::arg_str(realm), str::arg_str(target_name), str::arg_str(message.call_id),
                       str::arg_unsigned_int(message.cseq), str::arg_str(message.cseq_method),
                       str::arg_str(message.from.addr_spec().serialize()),
                       str::arg_str(message.from.tag()));
  if (version > 2) out += angle(message.to.addr_spec().serialize());
  out += angle(message.to.tag());
  if (version > 2) {
    std::vector<from_to_spec> identities;
    for (char const* name : {"p-asserted-identity", "p-preferred-identity"})
      for (str const& value : message.get_other_headers(str(name), str(), 0, ','))
        parse_from_to_spec_list(identities, value);
    out += angle(first_identity(identities, true)) + angle(first_identity(identities, false));
  }
  out += angle(message.expires);
  if (!message.is_request) out += angle(str(message.code, 0));
  return out;
}

str ntlm_signature_params(lync_client& client, sip_message const& message) {
  if (client.ntlm_version <= 3) return str();
  client.message_count++;
  str const crand = bytes_to_hex(random_bytes(4), 0);
  str const buffer = signature_buffer(message, str("NTLM"), crand, client.message_count, client.realm,
                                      client.target_name, client.ntlm_version);
  str const signature =
      client.ntlm2_keys ? ntlm2_signature(buffer, client.client_signing_key, client.client_sealing_key)
                        : ntlm_signature(buffer, client.session_key);
  return str(", crand=") + quote_escaped(crand) +
         str_format(", cnum=\"%d\"", str::arg_int(client.message_count)) + ", response=" +
         quote_escaped(signature);
}

void ntlm_sign_message(lync_client& client, sip_message& message) {
  srv_run_mutex.must_own("ntlm_sign_message", __LINE__);
  atimestamp const now = atimestamp::now();
  if (client.context_expiry.empty()) {
    client.context_expiry = now;
    client.context_expiry.add_seconds(context_seconds);
  } else if (client.context_expiry < now) {
    log_line_domain(log_general, 7, client.domain, str("NTLM security context has expired"));
    client.message_count = 0;
    client.ntlm_state = 0;
    client.ntlm_token.clear();
    client.context_expiry.clear();
    message.auth_attempts = 0;
    return;
  }
  str value;
  switch (client.ntlm_state) {
    case 0:
      value = str("NTLM ") + ntlm_auth_params(client, client.ntlm_token, 1);
      client.ntlm_state = 1;
      break;
    case 1:
      value = str("NTLM ") + ntlm_auth_params(client, client.ntlm_token, 1) +
              ntlm_signature_params(client, message);
      client.ntlm_state = 2;
      break;
    default:
      value = str("NTLM ") + ntlm_auth_params(client, str(), 0) + ntlm_signature_params(client, message);
      break;
  }
  message.add_other_header(str("Authorization"), value);
}

int is_lync_client_name(str const& name) {
  srv_run_mutex.must_own("is_lync_client_name", __LINE__);
  return lync_clients().count(name) != 0;
}

void ntlm_sign_named(sip_message& message, str const& client) {
  auto const i = lync_clients().find(client);
  if (i != lync_clients().end()) ntlm_sign_message(i->second, message);
}

}  // namespace vantrel
