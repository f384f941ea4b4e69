#pragma once
// What the domain and registration pages show: the table of domain names
// with their account and registration counts, the selector of the other
// domains, the domains and a domain's accounts and registrations as JSON,
// and the table of every registration. Read-only; every stored value
// reaches the page through the escape of its place (cell text html_escape,
// attribute values html_attr_escape, JSON strings the JSON writer). Caller
// holds ctrl_run_mutex and not srv_run_mutex (registrations are read).

#include <vector>

#include "foundation/str.h"

namespace vantrel {

// One row per `domain_alias` name, sorted by name (a name that occurs twice
// keeps its last row): checkbox "domain_<alias id>", the name, the domain's
// own name linking to `open_page`?gotodomain=<id>, its enabled accounts, its
// registrations and the edit link to `edit_page`?domainedit=<id>; then the
// spacer and total rows (domains counted by their own name).
str domain_list_rows(str const& open_page, str const& edit_page);
// A select of the domains other than `current` (by their own names, each
// option's value `open_page`?gotodomain=<id>) headed by "Other Domains ";
// empty when the system has no domain besides the current one.
str other_domains_select(int current, str const& open_page);
// [{"id":..,"name":..,"alias":[..],"country":..,"extensions":..,
// "accounts":..,"registrations":..},...] over every domain in id order;
// "accounts" counts disabled accounts too, "registrations" the plain ones.
str domains_json();
// {"action":"domain-list","accounts":[..],"change":..} of the domain's
// accounts of the type (empty or "all": every type) in id order. Type
// "extensions" adds pnp, mac, regs, cell, email, dnd, cfa, last and the
// markers of weak secrets (secure_sip_pass, secure_web_pass, secure_pin:
// false, present only when weak); "srvflags" adds the flag's state.
str account_list_json(int domain, str const& type);
// Appends "[", the domain's plain registrations as objects (id, user, ua,
// duration, total, www, contact, adr) with "," pieces between them, and
// "]", each a piece of its own.
void domain_registrations_json(int domain, std::vector<str>& out);
// One row per registration of the system (subscriptions too): domain,
// account, address (`contact` when `adr` is empty), User-Agent and
// Call-ID, sorted by domain and account name.
str registration_rows();

}  // namespace vantrel
