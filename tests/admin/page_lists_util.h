#pragma once
// Rows and a dictionary for the tests of the list pages: domain names,
// registrations, recordings with their call records, call objects with
// legs, and trunk call records. Header-only; the caller holds
// ctrl_run_mutex and has declared the tables.

#include <map>
#include <string>

#include "config/schema.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "routing/outbound/neighbours.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel::testing_pages {

using testing_rows::decimal;

// "item@language" -> text; any other item has no text.
inline str page_dictionary(str const&, str const& item, str const& language) {
  static std::map<std::string, std::string> const texts = {
      {"all@en", "All"},       {"all@de", "Alle"},   {"yes@en", "Yes"},
      {"no@en", "No"},         {"total@en", "Total"}, {"no_change@en", "No change"},
      {"no_change@de", "Keine Änderung"},
  };
  auto const it = texts.find(std::string(item.view()) + "@" + std::string(language.view()));
  return it == texts.end() ? str() : str(it->second.c_str());
}
inline void install_dictionary() { outbound_web_hook.install({.translate = page_dictionary}); }
inline void remove_dictionary() { outbound_web_hook.reset(); }

// Declares the call-record and outbound tables and empties them (their
// rows outlive declare_tables).
inline void declare_late_tables() {
  declare_cdr_tables();
  declare_outbounds_table();
  for (table* t : {&tables::cdrt, &tables::cdre, &tables::cdri, &tables::recs, &tables::outbounds})
    t->clear();
}

inline int add_domain_alias(int domain, char const* name) {
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "domain", decimal(domain));
  tables::domain_alias.set(alias, "name", name, true);
  return alias;
}

// A registration of the account at 192.0.2.10:5060; `alive` makes it expire
// an hour from now, else it has no `date`.
inline int add_registration(int domain, int account, char const* event, bool alive) {
  table& t = tables::registrations;
  int const r = t.create_row(false);
  t.set(r, "domain", decimal(domain));
  t.set(r, "fuser", decimal(account));
  t.set(r, "tuser", decimal(account));
  t.set(r, "event", event);
  t.set(r, "user_agent", "Phone/1.0");
  t.set(r, "contact", str("sip:") + tables::user_alias.get(tables::users.get(account, "alias").to_int(), "name") + "@192.0.2.10:5060");
  t.set(r, "adr", "192.0.2.10:5060");
  t.set(r, "callid", str("reg-") + decimal(r));
  if (alive) t.set(r, "date", rtimestamp(rtimestamp::now().ns() + sec_to_ns(3600)).to_hex());
  t.write_row(r, false);
  return r;
}

inline int add_recording(int domain, char const* cid, int group, int agent) {
  int const r = tables::recs.create_row(false);
  tables::recs.set(r, "c", cid);
  if (group) tables::recs.set(r, "a", decimal(group));
  if (agent) tables::recs.set(r, "e", decimal(agent));
  tables::recs.set(r, "d", decimal(domain), true);
  return r;
}

// The `cdri` record of a recorded call: from <sip:CID@pbx.example> to 100.
inline int add_call_record(int domain, char const* cid) {
  int const r = tables::cdri.create_row(false);
  tables::cdri.set(r, "cid", cid);
  tables::cdri.set(r, "f", str("<sip:") + cid + "@pbx.example>");
  tables::cdri.set(r, "t", "<sip:100@pbx.example>");
  tables::cdri.set(r, "s", "1772913900.250");
  tables::cdri.set(r, "d", decimal(domain), true);
  return r;
}

inline int add_call(int domain, char const* from, char const* to) {
  int const c = tables::cobjs.create_row(false);
  tables::cobjs.set(c, "domain", decimal(domain));
  tables::cobjs.set(c, "from", from);
  tables::cobjs.set(c, "to", to);
  tables::cobjs.set(c, "ss", "1772913900.500");
  tables::cobjs.set(c, "state", "connected", true);
  return c;
}

inline int add_leg(int call, int trunk, char const* codec) {
  int const l = tables::legs.create_row(false);
  tables::legs.set(l, "ref", decimal(call));
  if (trunk) tables::legs.set(l, "trunk", decimal(trunk));
  tables::legs.set(l, "codec", codec, true);
  return l;
}

// An incoming trunk call of 75 seconds on 7 March 2026, 20:05 UTC.
inline int add_trunk_record(int domain, char const* cid) {
  table& t = tables::cdrt;
  int const r = t.create_row(false);
  t.set(r, "cid", cid);
  t.set(r, "f", "\"Bob\" <sip:+15550100@carrier.example>");
  t.set(r, "t", "<sip:100@pbx.example>");
  t.set(r, "o", "in");
  t.set(r, "l", "100");
  t.set(r, "d", decimal(domain));
  t.set(r, "p", "192.0.2.20");
  t.set(r, "s", "1772913900");
  t.set(r, "c", "1772913905");
  t.set(r, "e", "1772913980");
  t.set(r, "tc", "PCMU");
  t.set(r, "mos", "4.3", true);
  return r;
}

// A call record of the extension from 200 to it, starting at `start`
// (whole seconds); `missed` marks it, else it was answered after 5 s and
// ended after 80 s.
inline int add_extension_record(int account, int start, bool missed) {
  table& t = tables::cdre;
  int const r = t.create_row(false);
  t.set(r, "u", decimal(account));
  t.set(r, "f", "\"Bob\" <sip:200@pbx.example>");
  t.set(r, "t", "<sip:100@pbx.example>");
  t.set(r, "s", decimal(start));
  if (missed) {
    t.set(r, "ct", "m");
  } else {
    t.set(r, "c", decimal(start + 5));
    t.set(r, "e", decimal(start + 80));
  }
  t.write_row(r, false);
  return r;
}

}  // namespace vantrel::testing_pages
