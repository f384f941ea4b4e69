// The domain export: the document "domain.xml" and the numbered file
// members of one domain, packed as a tar archive.
#include <string>

#include "config/domain_archive.h"
#include "config/hooks.h"
#include "config/schema.h"
#include "config/tar_file.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

using namespace tables;

str decimal(int n) { return str(n, 0); }

// The web server's image address in a picture column; pages replace the
// token by the server's own address.
char const image_prefix[] = "http://{x-pre-http}/images";

// The `name` of the row that a column holding a row id names; empty when
// the row does not exist.
str name_of(table const& t, str const& id) { return t.get(id.to_int(), "name"); }

// Replaces a row-id column by the name of the row it names (removed when
// there is none).
void id_to_name(column_row& row, char const* column, table const& t) {
  auto it = row.find(column);
  if (it == row.end()) return;
  it->second = name_of(t, it->second);
}

void drop(column_row& row, std::initializer_list<char const*> columns) {
  for (char const* c : columns) row.erase(c);
}

column_row row_of(table const& t, int id) {
  column_row row;
  if (t.has_row(id)) t.get_row(id, row);
  return row;
}

// The rows of a table whose column equals a value, in ascending id.
std::set<int> rows_where(table const& t, char const* column, str const& value) {
  return t.search(column, value, table_max_row_id, 0, false);
}

struct exporter {
  int domain;
  str doc;
  std::map<str, str> members;
  int counter = 1;
  bool profiles_named = false;

  void file_column(str const& file, char const* column, column_row& row) {
    export_file_column(file, column, row, members, counter);
  }

  void write_domain_row() {
    column_row row = row_of(domains, domain);
    id_to_name(row, "default_dialplan", dial_plan);
    id_to_name(row, "moh", mohs);
    id_to_name(row, "default_location", locations);
    doc += row_to_xml(row, "domains");
    for (int id : rows_where(domain_alias, "domain", decimal(domain))) {
      doc += str("<alias>") + xml_escape(domain_alias.get(id, "name")) + "</alias>";
    }
    for (int id : rows_where(adrbook, "domain", decimal(domain))) {
      if (!adrbook.get(id, "user").empty()) continue;
      column_row entry = row_of(adrbook, id);
      drop(entry, {"user", "domain"});
      doc += row_to_xml(entry, "adrbook");
    }
  }

  // Every extension of the domain carries its button list by name.
  void name_profiles() {
    for (int account : rows_where(users, "domain", decimal(domain))) {
      if (users.get(account, "type") != "extensions") continue;
      int const ext = users.get(account, "id").to_int();
      int const profile = extensions.get(ext, "profile").to_int();
      if (ext == 0 || profile == 0) continue;
      extensions.set(ext, "profilename", button_lists.get(profile, "name"), true, true);
    }
  }

  void write_extension_body(int account, int ext) {
    column_row row = row_of(extensions, ext);
    drop(row, {"dial_plan", "email_status", "vm_indicator", "dnd", "call_return", "call_redial",
               "avail", "active_calls"});
    if (row["name_use"] == "true") {
      file_column(call_hook(recording_file_hook, &recording_file_hooks::name_recording_file, account),
                  "name_use", row);
    } else {
      row.erase("name_use");
    }
    // Greetings: the members of the greeting files that have content, in
    // order; `personal` names the member of the chosen greeting.
    str const old_personal = row["personal"];
    str greetings;
    str personal;
    str const names = row["personal_greetings"];
    for (int i = 0;; i++) {
      str const name = names.word(i, ' ');
      if (name.empty()) break;
      str const file = call_hook(recording_file_hook, &recording_file_hooks::personal_greeting_file,
                                 account, name);
      column_row one;
      file_column(file, "g", one);
      if (one.count("g") == 0) continue;
      if (!greetings.empty()) greetings += " ";
      greetings += one["g"];
      if (file == old_personal) personal = one["g"];
    }
    row["personal_greetings"] = greetings;
    row["personal"] = personal;
    str const picture = row["picture"];
    int const at = picture.find(image_prefix);
    if (at >= 0) {
      str const file = str("recordings") + picture.midstr(at + static_cast<int>(sizeof image_prefix) - 1);
      column_row one;
      file_column(file, "p", one);
      if (one.count("p") != 0) row["picture"] = one["p"];
    }
    doc += row_to_xml(row, str());
    for (int id : rows_where(adrbook, "user", decimal(account))) {
      column_row entry = row_of(adrbook, id);
      drop(entry, {"user", "domain"});
      doc += row_to_xml(entry, "adrbook");
    }
    for (int id : rows_where(messages, "user", decimal(account))) {
      column_row message = row_of(messages, id);
      message.erase("user");
      file_column(message["filename"], "filename", message);
      doc += row_to_xml(message, "messages");
    }
  }

  void write_body(int account, str const& type, int id) {
    if (type == "extensions") {
      doc += "<body>";
      write_extension_body(account, id);
      doc += "</body>";
      return;
    }
    if (type == "acds") {
      column_row row = row_of(acds, id);
      drop(row, {"last_state", "usage"});
      for (int i = 0; i < 10; i++) {
        str const column = str_format("wavfile%d", str::arg_int(i));
        file_column(row[column], column.c_str(), row);
      }
      id_to_name(row, "moh", mohs);
      doc += row_to_xml(row, "body");
      return;
    }
    if (type == "attendants") {
      column_row row = row_of(attendants, id);
      for (char const* column : {"wavfile", "wf1", "wf2", "wf3", "wf4", "wf5"}) {
        file_column(row[column], column, row);
      }
      doc += row_to_xml(row, "body");
      return;
    }
    if (type == "ivrnodes") {
      column_row row = row_of(ivrnodes, id);
      file_column(row["wavfile"], "wavfile", row);
      doc += row_to_xml(row, "body");
      return;
    }
    if (type == "colines") {
      column_row row = row_of(colines, id);
      drop(row, {"user", "ts", "leg"});
      id_to_name(row, "trunk", trunks);
      doc += row_to_xml(row, "body");
      return;
    }
    for (char const* plain : {"callingcards", "conferences", "orbits", "hoots", "hunts", "srvflags"}) {
      if (type == plain) {
        doc += row_to_xml(row_of(table_by_name(type), id), "body");
        return;
      }
    }
    str const line = str_format("Cannot serialize type %s", str::arg_str(type));
    log_line(log_general, 0, line);
    if (log_domain_enabled(log_general, 0, domain)) log_add_message(log_general, 0, domain, line, str());
  }

  void write_account(int account) {
    str const type = users.get(account, "type");
    if (type == "extensions" && !profiles_named) {
      name_profiles();
      profiles_named = true;
    }
    column_row row = row_of(users, account);
    drop(row, {"alias", "domain", "id"});
    id_to_name(row, "dial_plan", dial_plan);
    id_to_name(row, "location", locations);
    doc += "<users>";
    doc += row_to_xml(row, str());
    int const primary_alias = users.get(account, "alias").to_int();
    doc += str("<primary>") + xml_escape(user_alias.get(primary_alias, "name")) + "</primary><pd>" +
           xml_escape(user_alias.get(primary_alias, "display")) + "</pd>";
    str names;
    str displays;
    bool others = false;
    for (int alias : rows_where(user_alias, "user", decimal(account))) {
      if (alias == primary_alias) continue;
      others = true;
      for (auto [list, column] : {std::pair{&names, "name"}, std::pair{&displays, "display"}}) {
        str const v = user_alias.get(alias, column);
        if (v.empty()) continue;
        if (!list->empty()) *list += " ";
        *list += v;
      }
    }
    if (others) doc += str("<alias>") + xml_escape(names) + "</alias><ad>" + xml_escape(displays) + "</ad>";
    write_body(account, type, users.get(account, "id").to_int());
    doc += "</users>";
  }

  void write_tail() {
    for (int id : rows_where(trunks, "domain", decimal(domain))) {
      column_row row = row_of(trunks, id);
      drop(row, {"domain", "uuid", "status", "minor"});
      doc += row_to_xml(row, "trunks");
    }
    for (int id : rows_where(dial_plan, "domain", decimal(domain))) {
      column_row row = row_of(dial_plan, id);
      row.erase("domain");
      doc += str("<dial_plan>") + row_to_xml(row, str());
      for (int e : rows_where(dial_plan_entry, "id", decimal(id))) {
        column_row entry = row_of(dial_plan_entry, e);
        entry.erase("id");
        if (entry["trunk"].to_int() != 0) id_to_name(entry, "trunk", trunks);
        doc += row_to_xml(entry, "dial_plan_entry");
      }
      doc += "</dial_plan>";
    }
    for (int id : rows_where(button_lists, "domain", decimal(domain))) {
      column_row row = row_of(button_lists, id);
      row.erase("domain");
      doc += str("<button_list>") + row_to_xml(row, str());
      for (int b : rows_where(buttons, "profile", decimal(id))) {
        column_row button = row_of(buttons, b);
        button.erase("profile");
        int const user = button["user"].to_int();
        if (user != 0) button["user"] = account_primary_name(user);
        doc += row_to_xml(button, "buttons");
      }
      doc += "</button_list>";
    }
  }
};

}  // namespace

str row_to_xml(column_row const& row, str const& wrapper) {
  str out;
  auto tag = [&out](char const* open, str const& name) {
    out += open;
    out += name;
    out += ">";
  };
  if (!wrapper.empty()) tag("<", wrapper);
  for (auto const& [column, value] : row) {
    if (value.empty()) continue;
    tag("<", column);
    out += xml_escape(value);
    tag("</", column);
  }
  if (!wrapper.empty()) tag("</", wrapper);
  return out;
}

bool exportable_file(str const& file) {
  if (!inside_working_folder(file)) return false;
  if (file.leftstr(11) == "recordings/") return true;
  int const slash = file.find("/");
  return file.leftstr(6) == "audio_" && slash > 6;
}

void export_file_column(str const& file, str const& column, column_row& row,
                        std::map<str, str>& members, int& counter) {
  str const content = exportable_file(file) ? load_file(file, 1) : str();
  if (content.empty()) {
    row.erase(column);
    return;
  }
  str const number = decimal(counter++);
  members[number] = content;
  row[column] = number;
}

bool export_domain(int domain, std::vector<str>& out) {
  out.clear();
  if (!tables::domains.has_row(domain)) return false;
  exporter e{domain, "<?xml version=\"1.0\"?>\r\n<domain>"};
  e.write_domain_row();
  for (int account : rows_where(tables::users, "domain", decimal(domain))) e.write_account(account);
  e.write_tail();
  e.doc += "</domain>";
  tar_file tar;
  (void)tar.add_file("domain.xml", e.doc);
  for (auto const& [name, content] : e.members) (void)tar.add_file(name, content);
  return tar.finish(out);
}

str account_primary_name(int account) {
  int const alias = tables::users.get(account, "alias").to_int();
  return alias == 0 ? str() : tables::user_alias.get(alias, "name");
}

}  // namespace vantrel
