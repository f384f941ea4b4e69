#pragma once
// The engine's readers of the system messages and of Invite: Reset (drop
// every leg, binding, connection, transaction, mixer and trunk),
// ReplicateDomains (the transport's table of each domain's local
// addresses), LyncUpdate (the presence-server clients) and Invite (a
// browser's SIP text into the SIP intake). All run on the SIP timer thread
// under srv_run_mutex.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// What Reset drops, by owner. The registrar's own entries, the transport's
// and the mixers' default to their functions; the call legs install theirs.
struct reset_hooks {
  // Owner sip/registrar (bindings): the bindings and their index by
  // transport and address.
  void (*clear_bindings)() = nullptr;
  // Owner call_legs: the leg indexes of the Call-ID map (map order, each
  // once); ending a leg (BYE, CANCEL or a final answer as its state needs)
  // and releasing it at once (which reports DialogEND); the Call-ID map.
  std::vector<int> (*legs_in_use)() = nullptr;
  void (*disconnect_call_port)(int leg, str const& reason) = nullptr;
  void (*erase_call_port)(int leg) = nullptr;
  void (*clear_call_id_map)() = nullptr;
  // Owner sip/transport: TCP/TLS connections closed through their own close
  // path (their threads write what is queued and end), then the
  // transactions. Default: close_sip_connections, clear_pending_packets.
  void (*close_connections)() = nullptr;
  void (*clear_transactions)() = nullptr;
  // The conference mixers; default: media/mixing's clear_conferences.
  void (*clear_mixers)() = nullptr;
  // Owner sip/registrar (trunks): every trunk removed as DeleteTrunk does
  // (index entries and CSeq counters too).
  void (*remove_trunks)() = nullptr;
};
extern hook_set<reset_hooks> reset_hook;

void soap_reset(str const& content);
void soap_replicate_domains(str const& content);
void soap_lync_update(str const& content);
void soap_invite(str const& content);

}  // namespace vantrel
