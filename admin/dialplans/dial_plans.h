#pragma once
// Dial plans as stored data: a `dial_plan` row (name, domain, global) and
// its ordered rules, the `dial_plan_entry` rows whose `id` names the plan.
// Creation of a plan and one entry from the set-up wizard's short XML
// message, and the deletion of plans and entries. Caller holds
// ctrl_run_mutex (table rules).

#include "foundation/str.h"

namespace vantrel {

// Deletes every entry of the plan, then the plan's row.
void delete_dial_plan(int plan);
// Deletes one `dial_plan_entry` row.
void delete_dial_plan_entry(int entry);

// Reads a message of top-level elements: `name` (the plan name, a later one
// replacing an earlier one) and `entry` (its children become the columns of
// one new entry; every `entry` of the message feeds the same one). The plan
// is the first of that name in the domain (find_domain: lower-cased, with
// the default-domain fallback), made when missing. A `trunk` value names a
// trunk of the domain, or is one of "-", "+", "*"; an unknown one leaves the
// column empty. 1 on success (also with an unknown trunk or parameter, each
// logged), 0 when refused: "Invalid XML message" (no plan or domain name),
// "Wrong domain %s".
[[nodiscard]] int dial_plan_from_xml(str const& domain_name, str const& message);

}  // namespace vantrel
