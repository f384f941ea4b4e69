#pragma once
// The Exchange ActiveSync client: copies an account's Exchange contacts into
// `synced_contacts` and, optionally, its meetings into scheduled conferences
// (clients/calendar_import.h). It finds the server by Autodiscover when no
// address is set, lists the folders (FolderSync) and reads a folder (Sync)
// from sync key 0 on every run. Requests go through the queued HTTP client;
// the answers arrive on the control timer thread. Everything here runs
// holding ctrl_run_mutex.

#include <map>
#include <vector>

#include "foundation/str.h"
#include "server/hooks.h"

namespace vantrel {

// One account's client state; a plain value. The store keeps one per
// "domain:account" key for the life of the process.
struct activesync {
  str domain;            // domain row id, decimal
  str account;           // users row id, decimal
  str username;          // e-mail address: Autodiscover and Basic user
  str password;          // Basic password
  str address;           // Autodiscover URL while discovering, then "scheme://host"
  str sync_object = "9";  // folder type being read: "9" contacts, "8" calendar
  str room;              // conference room of imported meetings
  str version = "MS-ASProtocolVersion: 14.0\r\n";
  unsigned tries = 0;      // discovery and FolderSync retries
  unsigned object_id = 0;  // 123456 when in use
  unsigned delay = 0;      // interval in seconds; 0 none
  unsigned ticker = 60;    // seconds since the last run started
  int calendar = 0;        // non-zero: the calendar after the contacts

  unsigned get_tries() const { return tries; }
  void set_tries(unsigned n) { tries = n; }
  void inc_tries() { tries++; }
  void set_object_id(unsigned id) { object_id = id; }
  bool valid_object() const { return object_id == activesync_marker; }
  int get_domain() const { return domain.to_int(); }
  str getaddress() const { return address; }
  void reset_sync_object() { sync_object = "9"; }
  void set_version(str const& line) { version = line; }
  void add_to_ticker(unsigned seconds) { ticker += seconds; }
  unsigned get_delay() const { return delay; }
  unsigned get_ticker() const { return ticker; }
  void reset_ticker() { ticker = 0; }
  void activesync_set_address(str const& a) { address = a; }
  // "domain:account": the store key and the request id.
  str key() const;

  static constexpr unsigned activesync_marker = 123456;
};

// The web command's entry: settings of the account's `actsync_*` columns.
// `record` is a copy of the stored one (or a new record when that is not
// valid). A record whose run started less than 60 s ago only stores the
// settings (keeping its address); otherwise the run starts: FolderSync at
// the configured address, or discovery by GET of
// "http://autodiscover.<user's domain>/autodiscover/autodiscover.xml".
void activesync_start(activesync record, str const& domain, str const& account,
                      str const& username, str const& password, str const& address_setting,
                      int calendar, str const& room, str const& interval_minutes);
// The keep-alive timer's step: adds the seconds to every valid record's
// ticker and starts a FolderSync where the interval has passed.
void activesync_timer_sync(int seconds);

// The store. get_cmd_object stores and returns a new, invalid record for an
// unknown key; update_object stores a copy and returns its key.
activesync get_cmd_object(str const& request_id);
str update_object(activesync const& record);
// Every stored record (tests and status).
std::vector<activesync> activesync_records();
// Empties the store (tests).
void clear_activesync_records();

// The "Authorization: Basic" line of the record's credentials, on one line
// whatever their length.
str activesync_authorization(activesync const& record);
// "https://host[:port]" of a URL learnt from the peer (a redirect, an
// Autodiscover answer, X-MS-Location), whatever scheme it named; empty when
// it has no "scheme://host".
str activesync_secure_base(str const& url);

// The requests and their answers (webclient_callback).
void activesync_request(activesync record, str const& url, str const& body,
                        str const& extra1, str const& extra2, str const& extra3,
                        webclient_callback callback, bool post);
void activesync_discover(activesync record, bool post);
void activesync_folder_sync(activesync record);
void activesync_sync_start(activesync record, str const& folder);
void activesync_sync_items(activesync record, str const& sync_key, str const& collection);
void activesync_discover_done(str const& context, str const& host, str const& path, int code,
                              str const& body, std::vector<namepair> const& headers);
void activesync_folder_sync_done(str const& context, str const& host, str const& path, int code,
                                 str const& body, std::vector<namepair> const& headers);
void activesync_sync_start_done(str const& context, str const& host, str const& path, int code,
                                str const& body, std::vector<namepair> const& headers);
void activesync_sync_items_done(str const& context, str const& host, str const& path, int code,
                                str const& body, std::vector<namepair> const& headers);

// The next item cut from a Sync answer's items: the texts of its
// ApplicationData children by element name (a repeated name keeps the last).
// False when no item is left.
bool activesync_next_item(str& items, std::map<str, str>& fields);

// The contacts of a Sync answer's items: each item's FirstName, LastName,
// BusinessPhoneNumber, Business2PhoneNumber and MobilePhoneNumber; one with
// a name is stored (store_synced_contact). Nothing is deleted.
void activesync_import_contacts(activesync const& record, str items);

}  // namespace vantrel
