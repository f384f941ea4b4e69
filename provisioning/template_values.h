#pragma once
// The values that phone templates print besides the tags of the accounts:
// the address under which the phones of a domain reach the system (also
// the web pages' server address) and the settings of a domain's multicast
// paging groups. Thread-safety: the caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// The host text phones of the domain are told: with provision_domain_name
// "true" the domain's name, or without such a domain what follows the
// scheme of provredirect; otherwise the local address toward `phone` (4 or
// 16 raw bytes; IPv6 in brackets) after ip_replacement_list. Without a
// route to the phone: the first interface address that is not a loop-back
// one, else 127.0.0.1.
str pbx_address(int domain, str const& phone);

// A value of the account's domain's multicast paging group n (from 0):
// kind 0 the address, 1 the port, 2 both, 3 the packet size setting, 4 the
// display name. Empty when there is no such group or the group's `ext`
// list does not admit the account.
str multicast_group_value(int account, int n, int kind);

}  // namespace vantrel
