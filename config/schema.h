#pragma once
// The fixed set of global tables: their columns with index and enciphering
// flags, which are persistent and in which row-file form, when each is read
// (at start-up or late), lookup by name and the emptying before a restore.
// All functions run with ctrl_run_mutex held (start-up: before threads).

#include <set>

#include "config/table.h"

namespace vantrel {

constexpr int column_indexed = 1;
constexpr int column_encrypted = 2;
// Its changes move the table's watched stamp (table::watched_change_stamp).
constexpr int column_watched = 4;

struct column_decl {
  char const* name;
  int flags;  // column_indexed, column_encrypted, column_watched
};

struct schema_table_decl {
  char const* name;
  column_decl const* columns;
  int column_count;
};

// The 49 named tables in declaration order with their columns.
constexpr int schema_table_count = 49;
extern schema_table_decl const schema_tables[schema_table_count];

namespace tables {
extern table domains;
extern table domain_alias;
extern table users;
extern table user_alias;
extern table admins;
extern table extensions;
extern table login;
extern table macs;
extern table cells;
extern table attendants;
extern table autocallback;
extern table callingcards;
extern table hunts;
extern table hoots;
extern table srvflags;
extern table ivrnodes;
extern table acds;
extern table conferences;
extern table orbits;
extern table schedules;
extern table wipers;
extern table registrations;
extern table regidx;
extern table dial_plan;
extern table dial_plan_entry;
extern table cobjs;
extern table legs;
extern table synced_contacts;
extern table adrbook;
extern table messages;
extern table trunks;
extern table colines;
extern table lamps;
extern table mohs;
extern table audiofiles;
extern table button_lists;
extern table buttons;
extern table pnp_parms;
extern table accesslist;
extern table webpages;
extern table certificates;
extern table locations;
extern table cdrt;
extern table cdr;
extern table cdre;
extern table cdri;
extern table recs;
extern table rates;
extern table outbounds;
// Answers every name that is not a table: no name, no columns, no rows.
extern table fallback;
}  // namespace tables

// The table of schema_tables[i] (i from 0 to schema_table_count - 1).
table& schema_table(int i);

// Declares tables 1 to 42 and reads those read at start-up.
void declare_tables();
// Columns of the call-record tables (TLVB form), of rates and outbounds.
void declare_cdr_tables();
void declare_rates_table();
void declare_outbounds_table();
// Reads the late tables (call records, rates, address book, outbounds,
// locations) with pauses; rows made in them before this are kept.
void load_cdr_tables();
// Reads the late tables whose folders are in `folders` again, in full (rows
// in memory are dropped), for a restore that wrote those folders.
void reload_late_tables(std::set<str> const& folders);

// The global table of that name; the fallback table and a log line otherwise.
table& table_by_name(str const& name);
// 1 when the name is one of the tables that outside requests may name.
int table_by_name_quiet(str const& name);
// Empties the configuration tables before a restore.
void clear_config_tables();
// The same for a restore of an archive that carries only some folders: a
// table kept in memory only is emptied, a persistent one (rows and files)
// only when `folders` holds its folder name.
void clear_config_tables(std::set<str> const& folders);
// Writes again every row whose last write failed; the number still failing.
int retry_unwritten_rows();

}  // namespace vantrel
