// The global tables, their declaration at start-up, the late loading of the
// call-record tables and lookup by name.

#include "config/schema.h"

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace tables {
table domains(true);
table domain_alias(true);
table users(true);
table user_alias(true);
table admins(true);
table extensions(true);
table login(true);
table macs(true);
table cells(false);
table attendants(true);
table autocallback(false);
table callingcards(true);
table hunts(true);
table hoots(true);
table srvflags(true);
table ivrnodes(true);
table acds(true);
table conferences(true);
table orbits(true);
table schedules(true);
table wipers(true);
table registrations(true);
table regidx(false);
table dial_plan(true);
table dial_plan_entry(true);
table cobjs(false);
table legs(false);
table synced_contacts(true);
table adrbook(true);
table messages(true);
table trunks(true);
table colines(true);
table lamps(false);
table mohs(true);
table audiofiles(true);
table button_lists(true);
table buttons(true);
table pnp_parms(true);
table accesslist(true);
table webpages(true);
table certificates(true);
table locations(true);
table cdrt(true);
table cdr(true);
table cdre(true);
table cdri(true);
table recs(true);
table rates(true);
table outbounds(true);
table fallback(true);
}  // namespace tables

namespace {

using namespace tables;

// The tables in declaration order, matching schema_tables.
table* const declared[schema_table_count] = {
    &domains,      &domain_alias, &users,       &user_alias,      &admins,       &extensions,
    &login,        &macs,         &cells,       &attendants,      &autocallback, &callingcards,
    &hunts,        &hoots,        &srvflags,    &ivrnodes,        &acds,         &conferences,
    &orbits,       &schedules,    &wipers,      &registrations,   &regidx,       &dial_plan,
    &dial_plan_entry, &cobjs,     &legs,        &synced_contacts, &adrbook,      &messages,
    &trunks,       &colines,      &lamps,       &mohs,            &audiofiles,   &button_lists,
    &buttons,      &pnp_parms,    &accesslist,  &webpages,        &certificates, &locations,
    &cdrt,         &cdr,          &cdre,        &cdri,            &recs,         &rates,
    &outbounds};

constexpr int start_up_tables = 42;  // tables 1 to 42 are declared by declare_tables

void declare_columns(int i) {
  schema_table_decl const& d = schema_tables[i];
  for (int c = 0; c < d.column_count; c++) {
    declared[i]->add_column(str(d.columns[c].name), (d.columns[c].flags & column_indexed) != 0,
                            (d.columns[c].flags & column_encrypted) != 0);
    if (d.columns[c].flags & column_watched) declared[i]->watch_column(str(d.columns[c].name));
  }
}

int declared_position(table const& t) {
  for (int i = 0; i < schema_table_count; i++) {
    if (declared[i] == &t) return i;
  }
  return -1;
}

void declare_late(table& t) {
  int i = declared_position(t);
  name_late_table(t, str(schema_tables[i].name));
  declare_columns(i);
}

struct named_table {
  char const* name;
  table* t;
  bool outside;  // accepted by table_by_name_quiet
};

named_table const lookup[] = {
    {"domains", &domains, true},         {"domain_alias", &domain_alias, true},
    {"users", &users, true},             {"user_alias", &user_alias, true},
    {"registrations", &registrations, true}, {"regidx", &regidx, true},
    {"dial_plan", &dial_plan, true},     {"dial_plan_entry", &dial_plan_entry, true},
    {"extensions", &extensions, true},   {"login", &login, true},
    {"attendants", &attendants, true},   {"callingcards", &callingcards, true},
    {"autocallback", &autocallback, true}, {"trunks", &trunks, true},
    {"hunts", &hunts, true},             {"hoots", &hoots, true},
    {"srvflags", &srvflags, true},       {"ivrnodes", &ivrnodes, true},
    {"acds", &acds, true},               {"conferences", &conferences, true},
    {"orbits", &orbits, true},           {"schedules", &schedules, true},
    {"wipers", &wipers, true},           {"adrbook", &adrbook, true},
    {"cobjs", &cobjs, true},             {"cdri", &cdri, true},
    {"recs", &recs, false},              {"messages", &messages, true},
    {"colines", &colines, true},         {"lamps", &lamps, true},
    {"mohs", &mohs, true},               {"button_lists", &button_lists, true},
    {"buttons", &buttons, true},         {"pnp_parms", &pnp_parms, true},
    {"accesslist", &accesslist, true},   {"webpages", &webpages, false},
    {"macs", &macs, true},               {"cells", &cells, true},
    {"rates", &rates, true},             {"cdr", &cdr, true},
    {"cdrt", &cdrt, true},               {"cdre", &cdre, true},
    {"certificates", &certificates, true}, {"legs", &legs, true},
    {"outbounds", &outbounds, true},     {"locations", &locations, true},
};

}  // namespace

void declare_tables() {
  finish_interrupted_batch();
  for (int i = 0; i < start_up_tables; i++) {
    table& t = *declared[i];
    str name(schema_tables[i].name);
    if (&t == &synced_contacts || &t == &adrbook || &t == &webpages) t.use_binary();
    if (&t == &cobjs || &t == &legs) {
      t.dont_create();
      int setting = &t == &cobjs ? setting::write_cobjs_to_fs : setting::write_legs_to_fs;
      if (ctrl_read_registry(setting) == "true") t.write_to_fs(true);
    }
    // Written with every refresh of a binding (save_registration), on the
    // control thread; a phone sends its binding again at its next refresh,
    // so a crash a moment after the answer loses nothing it relies on.
    if (&t == &registrations) t.write_in_background();
    declare_columns(i);
    if (&t == &synced_contacts) continue;
    if (&t == &adrbook) {
      // Read late; named now so that rows made before then reach their files.
      name_late_table(t, name);
      continue;
    }
    read_table(t, name, 0, 0);
  }
}

void declare_cdr_tables() {
  for (table* t : {&cdrt, &cdr, &cdre, &cdri, &recs}) {
    t->use_binary();
    // Written with every call's end, on the control thread.
    if (t != &recs) t->write_in_background();
    declare_late(*t);
  }
}

void declare_rates_table() { declare_late(rates); }

void declare_outbounds_table() { declare_late(outbounds); }

void load_cdr_tables() {
  ctrl_run_mutex.lock("load_cdr_tables", __LINE__);
  for (table* t : {&cdr, &cdrt, &cdre, &cdri, &recs, &rates, &adrbook, &outbounds, &locations}) {
    int i = declared_position(*t);
    read_table(*t, str(schema_tables[i].name), 10, 100, true);
    if (t->size() > 0 && log_enabled(log_general, 5)) {
      log_line(log_general, 5,
               str_format("Table %s: Finished reading %d rows", str::arg_str(t->get_name()),
                          str::arg_int(t->size())));
    }
  }
  ctrl_run_mutex.unlock("load_cdr_tables", __LINE__);
}

void reload_late_tables(std::set<str> const& folders) {
  for (table* t : {&cdr, &cdrt, &cdre, &cdri, &recs, &rates, &adrbook, &outbounds, &locations}) {
    str const name(schema_tables[declared_position(*t)].name);
    if (folders.count(name) != 0) read_table(*t, name, 0, 0);
  }
}

table& schema_table(int i) { return *declared[i]; }

table& table_by_name(str const& name) {
  for (auto const& e : lookup) {
    if (name == e.name) return *e.t;
  }
  log_line(log_general, 0, str_format("Table %s not found", str::arg_str(name)));
  return fallback;
}

int table_by_name_quiet(str const& name) {
  for (auto const& e : lookup) {
    if (name == e.name) return e.outside ? 1 : 0;
  }
  return 0;
}

namespace {

// The tables a restore empties.
table* const cleared_on_restore[] = {
    &domains,     &domain_alias, &users,        &user_alias,      &extensions,   &login,
    &attendants,  &autocallback, &callingcards, &hunts,           &hoots,        &srvflags,
    &ivrnodes,    &acds,         &conferences,  &orbits,          &schedules,    &wipers,
    &registrations, &regidx,     &dial_plan,    &dial_plan_entry, &cobjs,        &cdri,
    &recs,        &adrbook,      &messages,     &trunks,          &colines,      &lamps,
    &mohs,        &button_lists, &buttons,      &pnp_parms,       &accesslist,   &webpages,
    &rates,       &cdrt,         &cdre,         &certificates,    &outbounds};

}  // namespace

void clear_config_tables() {
  for (table* t : cleared_on_restore) t->clear();
}

void clear_config_tables(std::set<str> const& folders) {
  for (table* t : cleared_on_restore) {
    if (!t->is_persistent() || folders.count(t->get_name()) != 0) t->clear();
  }
}

int retry_unwritten_rows() {
  int failing = 0;
  for (table* t : declared) failing += t->retry_unwritten_rows();
  return failing;
}

}  // namespace vantrel
