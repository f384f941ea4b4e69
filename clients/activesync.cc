#include "clients/activesync.h"

#include <map>

#include "admin/pages/address_books.h"
#include "clients/autodiscover_schema.h"
#include "clients/calendar_import.h"
#include "clients/http_client.h"
#include "clients/http_reply.h"
#include "clients/wbxml.h"
#include "config/run_mutex.h"
#include "foundation/email_text.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {
namespace {

// guarded by ctrl_run_mutex
std::map<str, activesync>& activesync_store() {
  static std::map<str, activesync> records;
  return records;
}

constexpr char activesync_path[] =
    "/Microsoft-Server-ActiveSync?Cmd=%S&User=anyuser&DeviceId=v140Device&DeviceType=SmartPhone";
constexpr char wbxml_content_type[] = "Content-Type: application/vnd.ms-sync.wbxml\r\n";
constexpr char version_12_1[] = "MS-ASProtocolVersion: 12.1\r\n";
// The retry counter's bounds: discovery takes a redirected host as the
// server above 2 and gives up on errors above 1; FolderSync gives up above 4.
constexpr unsigned discovery_redirects = 2;
constexpr unsigned discovery_errors = 1;
constexpr unsigned folder_sync_tries = 4;

void activesync_log(activesync const& r, str const& text) {
  log_line_domain(log_webclient, 5, r.get_domain(), text);
}

// An answer for a key whose record is not in use: the system log only.
bool activesync_valid(activesync const& r) {
  if (r.valid_object()) return true;
  log_line(log_webclient, 5,
           "Activesync: Could not find valid response object for corresponding request.");
  return false;
}

str activesync_url(activesync const& r, char const* command) {
  return r.address + str_format(activesync_path, str::arg_cstr(command));
}

// WBXML 1.3, document type 1, UTF-8, no string table.
str wbxml_head() { return str("\x03\x01\x6A\x00", 4); }

str inline_text(str const& text) {
  str out("\x03", 1);
  out += text;
  out += str("\x00", 1);
  return out;
}

}  // namespace

str activesync::key() const {
  return str_format("%s:%s", str::arg_str(domain), str::arg_str(account));
}

activesync get_cmd_object(str const& request_id) {
  ctrl_run_mutex.must_own(__func__, __LINE__);
  auto& records = activesync_store();
  auto it = records.find(request_id);
  if (it == records.end()) it = records.emplace(request_id, activesync{}).first;
  return it->second;
}

str update_object(activesync const& record) {
  ctrl_run_mutex.must_own(__func__, __LINE__);
  str const key = record.key();
  activesync_store()[key] = record;
  return key;
}

std::vector<activesync> activesync_records() {
  std::vector<activesync> out;
  for (auto const& [key, record] : activesync_store()) out.push_back(record);
  return out;
}

void clear_activesync_records() { activesync_store().clear(); }

str activesync_authorization(activesync const& r) {
  str const credentials =
      str_format("%s:%s", str::arg_str(r.username), str::arg_str(r.password));
  return str_format("Authorization: Basic %s\r\n",
                    str::arg_str(base64_encode(credentials, 0)));
}

str activesync_secure_base(str const& url) {
  int const mark = url.find("://");
  if (mark <= 0) return str();
  str const host = url.midstr(mark + 3).word(0, '/');
  if (host.empty()) return str();
  return str("https://") + host;
}

void activesync_request(activesync record, str const& url, str const& body, str const& extra1,
                        str const& extra2, str const& extra3, webclient_callback callback,
                        bool post) {
  str const headers = activesync_authorization(record) + extra1 + extra3 + extra2;
  str const id = update_object(record);
  str scheme;
  str host;
  str path;
  split_url(url, scheme, host, path);
  if (post) {
    http_client_request(record.get_domain(), id, scheme, host, path, "POST", body, headers,
                        callback);
  } else {
    http_client_request(record.get_domain(), id, scheme, host, path, "GET", str(), str(),
                        callback);
  }
}

void activesync_discover(activesync record, bool post) {
  activesync_log(record, "Activesync: Start discovery.");
  if (!post) {
    activesync_request(record, record.address, str(), str(), str(), str(),
                       activesync_discover_done, false);
    return;
  }
  str const body = str_format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<Autodiscover xmlns=\"%S\">\r\n"
      "<Request>\r\n"
      "<EMailAddress>%s</EMailAddress>\r\n"
      "<AcceptableResponseSchema>%S</AcceptableResponseSchema>\r\n"
      "</Request>\r\n"
      "</Autodiscover>",
      str::arg_cstr(autodiscover_request_schema), str::arg_str(record.username),
      str::arg_cstr(autodiscover_response_schema));
  activesync_request(record, record.address, body, str(), "Content-Type: text/xml\r\n", str(),
                     activesync_discover_done, true);
}

void activesync_folder_sync(activesync record) {
  activesync_log(record, "Activesync: Start syncing.");
  // FolderSync on page 7 with SyncKey "0".
  str const body = wbxml_head() + str("\x00\x07\x56\x52", 4) + inline_text("0") + str("\x01\x01", 2);
  activesync_request(record, activesync_url(record, "FolderSync"), body, str(),
                     wbxml_content_type, record.version, activesync_folder_sync_done, true);
}

namespace {

// Sync, Collections, Collection, SyncKey, CollectionId, three ENDs.
str sync_body(str const& sync_key, str const& collection) {
  return wbxml_head() + str("\x45\x5C\x4F\x4B", 4) + inline_text(sync_key) + str("\x01\x52", 2) +
         inline_text(collection) + str("\x01\x01\x01\x01", 4);
}

}  // namespace

void activesync_sync_start(activesync record, str const& folder) {
  activesync_request(record, activesync_url(record, "Sync"), sync_body("0", folder), str(),
                     wbxml_content_type, record.version, activesync_sync_start_done, true);
}

void activesync_sync_items(activesync record, str const& sync_key, str const& collection) {
  activesync_request(record, activesync_url(record, "Sync"), sync_body(sync_key, collection),
                     str(), wbxml_content_type, record.version, activesync_sync_items_done, true);
}

void activesync_start(activesync record, str const& domain, str const& account,
                      str const& username, str const& password, str const& address_setting,
                      int calendar, str const& room, str const& interval_minutes) {
  record.domain = domain;
  record.account = account;
  record.username = username;
  record.password = password;
  record.room = room;
  record.tries = 0;
  record.set_object_id(activesync::activesync_marker);
  record.calendar = calendar;
  record.reset_sync_object();
  int const minutes = interval_minutes.to_int();
  record.delay = minutes > 0 ? static_cast<unsigned>(minutes) * 60 : 0;
  record.set_version("MS-ASProtocolVersion: 14.0\r\n");
  if (record.ticker < 60) {
    (void)update_object(record);
    return;
  }
  record.reset_ticker();
  if (!address_setting.empty()) {
    record.address = address_setting;
    activesync_folder_sync(record);
    return;
  }
  record.address = str_format("http://autodiscover.%s/autodiscover/autodiscover.xml",
                              str::arg_str(username.word(1, '@')));
  activesync_discover(record, false);
}

void activesync_timer_sync(int seconds) {
  ctrl_run_mutex.must_own(__func__, __LINE__);
  std::vector<str> keys;
  for (auto const& [key, record] : activesync_store()) keys.push_back(key);
  for (str const& key : keys) {
    activesync record = activesync_store()[key];
    if (!record.valid_object()) continue;
    record.add_to_ticker(static_cast<unsigned>(seconds));
    if (record.delay != 0 && record.ticker >= record.delay) {
      record.sync_object = "9";
      record.reset_ticker();
      activesync_folder_sync(record);
    } else {
      (void)update_object(record);
    }
  }
}

namespace {

// The server's base of an Autodiscover answer: the last Server Url of the
// Response's Settings, as "https://host"; empty without one.
str discovered_address(str const& body) {
  xml_tree const root(body, true);
  str response;
  root.get_values("Response", response);
  str url;
  while (!response.empty()) {
    str const element = xml_cut_named_element(response);
    if (element.empty()) break;
    str settings;
    xml_tree(element, false).get_values("Settings", settings);
    xml_tree const server(settings, true);
    if (server.get_name() == "Server") server.get_texts("Url", url);
  }
  return url.empty() ? str() : activesync_secure_base(url);
}

}  // namespace

void activesync_discover_done(str const& context, str const&, str const&, int code,
                              str const& body, std::vector<namepair> const& headers) {
  activesync record = get_cmd_object(context);
  if (!activesync_valid(record)) return;
  if (code >= 200 && code <= 299) {
    activesync_log(record, "Activesync: OK");
    str const address = discovered_address(body);
    if (address.empty()) return;
    record.address = address;
    activesync_folder_sync(record);
    return;
  }
  if (code >= 300 && code <= 399) {
    activesync_log(record, "Activesync: Redirection.");
    str const target = activesync_secure_base(find_http_header("Location", headers));
    if (target.empty()) return;
    record.inc_tries();
    record.address = target;
    if (record.tries > discovery_redirects) {
      activesync_folder_sync(record);
    } else {
      activesync_discover(record, true);
    }
    return;
  }
  if (code == 0 || (code >= 400 && code <= 499)) {
    activesync_log(record, code == 0 ? str("Activesync: Timeout.")
                                     : str_format("Activesync: Error code = %d", str::arg_int(code)));
    record.address = str("https://") + record.address.words_from(1, '/');
    record.inc_tries();
    if (record.tries > discovery_errors) {
      activesync_log(record, "Activesync: Discovery failed.");
      return;
    }
    activesync_discover(record, true);
    return;
  }
  activesync_log(record,
                 str_format("Activesync: Discovery failed. Error code = %d", str::arg_int(code)));
}

void activesync_folder_sync_done(str const& context, str const&, str const&, int code,
                                 str const& body, std::vector<namepair> const& headers) {
  activesync record = get_cmd_object(context);
  if (!activesync_valid(record)) return;
  if (code >= 200 && code <= 299) {
    str const xml = wbxml_to_xml(body);
    if (xml.empty()) {
      activesync_log(record, "Activesync Error: Failure in response level 1.");
      return;
    }
    str status;
    str sync_key;
    str changes;
    xml_tree const answer(xml, false);
    answer.get_texts("Status", status, "SyncKey", sync_key);
    answer.get_values("Changes", changes);
    if (status != "1") {
      activesync_log(record, str_format("Activesync Status Error: Failure 1. Status = %s",
                                        str::arg_str(status)));
      return;
    }
    xml_tree const first(xml_cut_named_element(changes), false);
    if (first.get_name() != "Count") return;
    int const count = first.get_value().to_int();
    for (int i = 0; i < count && !changes.empty(); i++) {
      xml_tree const folder(xml_cut_named_element(changes), false);
      str server_id;
      str parent_id;
      str name;
      str type;
      folder.get_texts("ServerId", server_id, "ParentId", parent_id, "DisplayName", name, "Type",
                       type);
      if (type == record.sync_object) activesync_sync_start(record, server_id);
    }
    return;
  }
  if (code == 451) {
    activesync_log(record, str_format("Activesync: Syncing failed 1. Error code = %d.\n"
                                      "Trying suggested location.",
                                      str::arg_int(code)));
    str const target = activesync_secure_base(find_http_header("X-MS-Location", headers));
    if (target.empty()) return;
    record.address = target;
    record.inc_tries();
    if (record.tries > folder_sync_tries) {
      activesync_log(record, str_format("Activesync: Syncing failed 1. Error code = %d.\n"
                                        "Suggested location failed.",
                                        str::arg_int(code)));
      return;
    }
    activesync_folder_sync(record);
    return;
  }
  if (code == 400) {
    activesync_log(record, str_format("Activesync: Syncing failed 1. Error code = %d.\n"
                                      "Trying another version.",
                                      str::arg_int(code)));
    record.set_version(version_12_1);
    record.inc_tries();
    if (record.tries > folder_sync_tries) {
      activesync_log(record, str_format("Activesync: Syncing failed 1. Error code = %d.\n"
                                        "Other version failed.",
                                        str::arg_int(code)));
      return;
    }
    activesync_folder_sync(record);
    return;
  }
  activesync_log(record,
                 str_format("Activesync: Syncing failed 1. Error code = %d", str::arg_int(code)));
}

namespace {

// The first Collection of a decoded Sync answer. A content-less tag (as
// MoreAvailable) takes the next end tag, so the root stays open; the reader
// wants it closed, and with its end tag added every element nests as the
// decoder wrote it.
xml_tree sync_collection(str const& xml) {
  xml_tree const root(xml, false);
  str const root_end = str("</") + root.get_name() + ">";
  str text = xml;
  if (xml.rightstr(root_end.length()) != root_end) text += root_end;
  str collections;
  xml_tree(text, false).get_values("Collections", collections);
  return xml_tree(collections, true);
}

}  // namespace

void activesync_sync_start_done(str const& context, str const&, str const&, int code,
                                str const& body, std::vector<namepair> const&) {
  activesync record = get_cmd_object(context);
  if (!activesync_valid(record)) return;
  if (code < 200 || code > 299) {
    activesync_log(record,
                   str_format("Activesync: Syncing failed 2. Error code = %d", str::arg_int(code)));
    return;
  }
  str const xml = wbxml_to_xml(body);
  if (xml.empty()) {
    activesync_log(record, "Activesync Error: Failure in response level 2.");
    return;
  }
  str status;
  str sync_key;
  str collection;
  sync_collection(xml).get_texts("Status", status, "SyncKey", sync_key, "CollectionId",
                                 collection);
  if (status != "1") {
    activesync_log(record, str_format("Activesync Status Error: Failure 2. Status = %s",
                                      str::arg_str(status)));
    return;
  }
  activesync_sync_items(record, sync_key, collection);
}

void activesync_sync_items_done(str const& context, str const&, str const&, int code,
                                str const& body, std::vector<namepair> const&) {
  activesync record = get_cmd_object(context);
  if (!activesync_valid(record)) return;
  if (code < 200 || code > 299) {
    activesync_log(record,
                   str_format("Activesync: Syncing failed 3. Error code = %d", str::arg_int(code)));
    return;
  }
  activesync_log(record, "Activesync: Syncing ...");
  str const xml = wbxml_to_xml(body);
  if (xml.empty()) {
    activesync_log(record, "Activesync Error: Failure in response level 3.");
    return;
  }
  xml_tree const collection = sync_collection(xml);
  str status;
  str sync_key;
  str collection_id;
  str more;
  str items;
  collection.get_texts("Status", status, "SyncKey", sync_key, "CollectionId", collection_id);
  collection.get_values("MoreAvailable", more);
  // The decoder leaves the Commands block inside a MoreAvailable.
  if (more.empty()) {
    collection.get_values("Commands", items);
  } else {
    items = xml_tree(more, true).get_value();
  }
  if (status != "1") {
    activesync_log(record, str_format("Activesync Status Error: Failure 3. Status = %s",
                                      str::arg_str(status)));
    return;
  }
  if (record.sync_object == "9") {
    activesync_import_contacts(record, items);
    if (!more.empty()) {
      activesync_sync_items(record, sync_key, collection_id);
      return;
    }
    activesync_log(record, "Activesync: Syncing contacts complete.");
    if (record.calendar) {
      record.sync_object = "8";
      activesync_folder_sync(record);
    }
    return;
  }
  activesync_import_calendar(record, items);
  record.reset_sync_object();
  activesync_log(record, "Activesync: Syncing calendar complete.");
}

bool activesync_next_item(str& items, std::map<str, str>& fields) {
  fields.clear();
  if (items.empty()) return false;
  str const item = xml_cut_named_element(items);
  if (item.empty()) return false;
  str data;
  xml_tree(item, false).get_values("ApplicationData", data);
  xml_tree child;
  while (xml_next_child(data, child)) {
    // A leaf's text is decoded; a field with elements inside (a meeting's
    // attendees) stays XML for its reader.
    fields[child.name] = child.content.contains('<') ? child.content : xml_unescape(child.content);
    child = xml_tree();
  }
  return true;
}

void activesync_import_contacts(activesync const& record, str items) {
  std::map<str, str> f;
  while (activesync_next_item(items, f)) {
    str const& first = f["FirstName"];
    str const& last = f["LastName"];
    if (first.empty() && last.empty()) continue;
    store_synced_contact(record.domain, record.account, first, last, f["BusinessPhoneNumber"],
                         f["Business2PhoneNumber"], f["MobilePhoneNumber"]);
  }
}

}  // namespace vantrel
