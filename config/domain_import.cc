// The domain import: a domain archive loaded into an existing domain, and
// the least account creation it needs until domain administration installs
// its own.
#include <string>

#include "config/backup.h"
#include "config/domain_archive.h"
#include "config/hooks.h"
#include "config/internal/xml_children.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

using config_internal::each_child;
using namespace tables;

str decimal(int n) { return str(n, 0); }

char const image_address[] = "http://{x-pre-http}/images/";

// Appends `word` to a blank-separated list.
void append_word(str& list, str const& word) {
  if (!list.empty()) list += " ";
  list += word;
}

// Splits at blanks; runs of blanks count as one, empty pieces dropped.
std::vector<str> split_blanks(str const& text) {
  std::vector<str> out;
  for (int i = 0;; i++) {
    str const w = text.word(i, ' ');
    if (w.empty()) break;
    out.push_back(w);
  }
  return out;
}

// A row is stored at once, with the change callback.
int new_row(table& t, column_row const& columns) {
  int const id = t.create_row(false);
  if (id == 0) return 0;
  t.set_row(id, columns);
  return id;
}

void store(table& t, int id) { t.write_row(id, true); }

// The row id of the trunk of this domain with that name; 0 when none.
int domain_trunk(int domain, str const& name) { return trunks.find2("domain", decimal(domain), "name", name); }

// The dial plan of this domain with that name, else the global one; 0.
int resolve_dial_plan(int domain, str const& name) {
  int const own = dial_plan.find2("domain", decimal(domain), "name", name);
  return own != 0 ? own : dial_plan.find2("name", name, "global", "true");
}

struct importer {
  int domain;
  std::map<str, str> members;
  std::set<int> entries;
  std::set<int> button_rows;
  std::set<int> coline_rows;
  std::set<int> accounts;    // every account this import created
  std::set<int> new_extensions;  // the extension accounts among them

  // The greetings, name recording and picture of a new extension.
  void extension_files(int account, column_row& row) {
    str const name_member = row["name_use"];
    if (!name_member.empty() && !members[name_member].empty()) {
      str const file = call_hook(recording_file_hook, &recording_file_hooks::name_recording_file, account);
      (void)save_file(members[name_member], file);
      row["name_use"] = "true";
    }
    std::vector<str> const words = split_blanks(row["personal_greetings"]);
    str const old_personal = row["personal"];
    str greetings;
    str personal;
    str first;
    for (size_t k = 0; k < words.size(); k++) {
      str const& content = members[words[k]];
      if (content.empty()) continue;
      str const number = decimal(static_cast<int>(k + 1));
      str const file = call_hook(recording_file_hook, &recording_file_hooks::personal_greeting_file,
                                 account, number);
      (void)save_file(content, file);
      append_word(greetings, number);
      if (first.empty()) first = file;
      if (words[k] == old_personal) personal = file;
    }
    row["personal_greetings"] = greetings;
    row["personal"] = personal.empty() ? first : personal;
    str const picture = row["picture"];
    if (!picture.empty() && !members[picture].empty()) {
      str const name = str_format("extensions%d.bmp", str::arg_int(account));
      (void)save_file(members[picture], str("recordings/") + name);
      row["picture"] = str(image_address) + name;
    }
  }

  void account(str const& content) {
    column_row row;
    str names;
    str displays;
    str body;
    str epid;
    str type;
    each_child(content, [&](xml_tree const& c) {
      str const n = c.get_name();
      if (n == "primary") {
        names = names.empty() ? c.get_text() : c.get_text() + " " + names;
      } else if (n == "alias") {
        append_word(names, c.get_text());
      } else if (n == "pd") {
        displays = displays.empty() ? c.get_text() : c.get_text() + " " + displays;
      } else if (n == "ad") {
        append_word(displays, c.get_text());
      } else if (n == "body") {
        body = c.get_value();
      } else if (n == "epid") {
        epid = c.get_text();
      } else {
        row[n] = c.get_text();
        if (n == "type") type = c.get_text();
      }
    });
    std::vector<str> list = split_blanks(names);
    if (list.empty()) list = split_blanks(displays);
    int const account =
        call_hook(account_creation_hook, &account_creation_hooks::create_account, domain, list, type);
    if (account == 0) return;
    accounts.insert(account);
    // The owner columns are this system's own.
    drop_owner_columns(row);
    users.set_row(account, row);
    if (!epid.empty() && users.count("epid", epid) == 0) users.set(account, "epid", epid);
    store(users, account);

    column_row type_row;
    std::vector<str> message_list;
    std::vector<str> adrbook_list;
    xml_to_row_and_lists(body, type_row, "messages", message_list, "adrbook", adrbook_list);
    table& t = table_by_name(type);
    if (&t == &fallback) return;
    int const id = t.create_row(false);
    if (id == 0) return;
    users.set(account, "id", decimal(id), true, true);
    auto file = [&](char const* column, str const& name) {
      (void)import_file_column(column, type_row, members, name);
    };
    if (type == "extensions") {
      extension_files(account, type_row);
      new_extensions.insert(account);
    } else if (type == "acds") {
      for (int i = 0; i < 10; i++) {
        file(str_format("wavfile%d", str::arg_int(i)).c_str(),
             str_format("recordings/acd%d_%d.wav", str::arg_int(i), str::arg_int(account)));
      }
      str const moh = type_row["moh"];
      if (!moh.empty()) {
        int const source = mohs.find("name", moh);
        if (source != 0) type_row["moh"] = decimal(source);
      }
    } else if (type == "attendants") {
      file("wavfile", str_format("recordings/att%d.wav", str::arg_int(account)));
      for (int i = 1; i <= 5; i++) {
        file(str_format("wf%d", str::arg_int(i)).c_str(),
             str_format("recordings/att%d_%d.wav", str::arg_int(i), str::arg_int(account)));
      }
    } else if (type == "ivrnodes") {
      file("wavfile", str_format("recordings/ivr%d.wav", str::arg_int(account)));
    } else if (type == "colines") {
      coline_rows.insert(id);
      // A CO line starts free on this system.
      drop_columns(type_row, {"user", "ts", "leg"});
    }
    t.set_row(id, type_row);
    store(t, id);
    if (type != "extensions") return;
    for (str const& m : message_list) {
      column_row message;
      xml_to_row(m, message);
      int const mid = messages.create_row(false);
      if (mid == 0) continue;
      (void)import_file_column("filename", message,
                               members, str_format("recordings/msg%d.wav", str::arg_int(mid)));
      message["user"] = decimal(account);
      messages.set_row(mid, message);
      store(messages, mid);
    }
    for (str const& a : adrbook_list) {
      column_row entry;
      xml_to_row(a, entry);
      entry["user"] = decimal(account);
      entry["domain"] = decimal(domain);
      store(adrbook, new_row(adrbook, entry));
    }
  }

  static void drop_columns(column_row& row, std::initializer_list<char const*> columns) {
    for (char const* c : columns) row.erase(c);
  }
  static void drop_owner_columns(column_row& row) { drop_columns(row, {"alias", "domain", "id"}); }

  void child(xml_tree const& c) {
    str const n = c.get_name();
    column_row row;
    if (n == "domains") {
      xml_to_row(c.get_value(), row);
      domains.set_row(domain, row);
      store(domains, domain);
    } else if (n == "adrbook") {
      xml_to_row(c.get_value(), row);
      row["user"] = str();
      row["domain"] = decimal(domain);
      store(adrbook, new_row(adrbook, row));
    } else if (n == "users") {
      account(c.get_value());
    } else if (n == "dial_plan") {
      std::vector<str> list;
      xml_to_row_and_list(c.get_value(), row, "dial_plan_entry", list);
      row["domain"] = decimal(domain);
      int const plan = new_row(dial_plan, row);
      if (plan == 0) return;
      store(dial_plan, plan);
      for (str const& e : list) {
        column_row entry;
        xml_to_row(e, entry);
        entry["id"] = decimal(plan);
        int const id = new_row(dial_plan_entry, entry);
        if (id == 0) continue;
        store(dial_plan_entry, id);
        entries.insert(id);
      }
    } else if (n == "trunks") {
      xml_to_row(c.get_value(), row);
      row["domain"] = decimal(domain);
      store(trunks, new_row(trunks, row));
    } else if (n == "button_list") {
      std::vector<str> list;
      xml_to_row_and_list(c.get_value(), row, "buttons", list);
      row["domain"] = decimal(domain);
      int const profile = new_row(button_lists, row);
      if (profile == 0) return;
      store(button_lists, profile);
      for (str const& b : list) {
        column_row button;
        xml_to_row(b, button);
        button["profile"] = decimal(profile);
        int const id = new_row(buttons, button);
        if (id == 0) continue;
        store(buttons, id);
        button_rows.insert(id);
      }
    }
  }

  void set_now(table& t, int id, char const* column, str const& value) {
    t.set(id, column, value, true, true);
  }

  void resolve_trunk(table& t, int id) {
    int const trunk = domain_trunk(domain, t.get(id, "trunk"));
    if (trunk != 0) set_now(t, id, "trunk", decimal(trunk));
  }

  void resolve_location(table& t, int id, char const* column) {
    str const name = t.get(id, column);
    if (name.empty()) return;
    int const location = locations.find2("domain", decimal(domain), "name", name);
    if (location != 0) set_now(t, id, column, decimal(location));
  }

  void resolve_plan(table& t, int id, char const* column) {
    str const name = t.get(id, column);
    if (name.empty()) return;
    int const plan = resolve_dial_plan(domain, name);
    if (plan != 0) set_now(t, id, column, decimal(plan));
  }

  void resolve_names(bool domain_row_imported) {
    for (int account : new_extensions) {
      int const ext = users.get(account, "id").to_int();
      if (ext == 0 || extensions.get(ext, "profile").to_int() == 0) continue;
      int const list = button_lists.find2("domain", decimal(domain), "name",
                                          extensions.get(ext, "profilename"));
      set_now(extensions, ext, "profile", decimal(list));
    }
    for (int id : entries) resolve_trunk(dial_plan_entry, id);
    for (int id : button_rows) {
      int const user = find_domain_account(domain, buttons.get(id, "user"));
      set_now(buttons, id, "user", user == 0 ? str() : decimal(user));
    }
    for (int id : coline_rows) resolve_trunk(colines, id);
    for (int account : accounts) {
      resolve_plan(users, account, "dial_plan");
      resolve_location(users, account, "location");
    }
    if (!domain_row_imported) return;
    resolve_plan(domains, domain, "default_dialplan");
    str const moh = domains.get(domain, "moh");
    if (!moh.empty()) {
      int const source = mohs.find("name", moh);
      if (source != 0) set_now(domains, domain, "moh", decimal(source));
    }
    resolve_location(domains, domain, "default_location");
  }
};

}  // namespace

void xml_to_row(str const& content, column_row& row) {
  row.clear();
  each_child(content, [&row](xml_tree const& c) { row[c.get_name()] = c.get_text(); });
}

void xml_to_row_and_list(str const& content, column_row& row, str const& name,
                         std::vector<str>& list) {
  row.clear();
  each_child(content, [&](xml_tree const& c) {
    if (c.get_name() == name) {
      list.push_back(c.get_value());
    } else {
      row[c.get_name()] = c.get_text();
    }
  });
}

void xml_to_row_and_lists(str const& content, column_row& row, str const& name1,
                          std::vector<str>& list1, str const& name2, std::vector<str>& list2) {
  row.clear();
  each_child(content, [&](xml_tree const& c) {
    if (c.get_name() == name1) {
      list1.push_back(c.get_value());
    } else if (c.get_name() == name2) {
      list2.push_back(c.get_value());
    } else {
      row[c.get_name()] = c.get_text();
    }
  });
}

int import_file_column(str const& column, column_row& row, std::map<str, str> const& members,
                       str const& file) {
  auto it = row.find(column);
  if (it == row.end()) return 0;
  auto m = members.find(it->second);
  if (m != members.end() && !m->second.empty()) {
    (void)save_file(m->second, file);
    it->second = file;
    return 1;
  }
  // Only a member number may stay: any other text would let the archive
  // choose the file this system plays or sends.
  if (!it->second.is_number()) it->second = str();
  return 0;
}

void import_domain(int domain, str const& archive) {
  if (!domains.has_row(domain)) return;
  importer im{domain};
  (void)read_tar_members(archive, im.members);
  str const name = domains.get(domain, "name");
  xml_tree const root(im.members["domain.xml"], true);
  bool domain_row_imported = false;
  if (root.get_name() == "domain") {
    each_child(root.get_value(), [&](xml_tree const& c) {
      if (c.get_name() == "domains") domain_row_imported = true;
      im.child(c);
    });
  }
  im.resolve_names(domain_row_imported);
  domains.set(domain, "name", name, true, true);
}

// ---- lookups --------------------------------------------------------------------------------------

int find_domain_account(int domain, str const& name) {
  if (name.empty()) return 0;
  int const alias = user_alias.find2("domain", decimal(domain), "name", name);
  if (alias == 0) return 0;
  int const account = user_alias.get(alias, "user").to_int();
  if (!users.has_row(account) || users.get(account, "disabled") == "true") return 0;
  return account;
}

}  // namespace vantrel
