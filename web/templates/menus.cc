// The page menus: the main menu (header1, header1_v4) and the sub-menu of
// the current section (header2, header2_v4). Entries come in pairs of an
// entry word ("name" or "name/flag") and a link; an entry whose page flag
// is off is skipped, the first pair with an empty name or link ends the
// menu. Sub-menus also take entries from the account's settings (the agent
// queues it watches, its address-book preference) and from the external
// application file of the working folder.
#include <set>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "web/server/dictionary.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/permissions.h"

namespace vantrel {

namespace {

// The external application a sub-menu may link to: lines "vendor NAME" and
// "url ADDRESS".
char const external_application_file[] = "pelkora-external-application.txt";

struct menu_entry {
  str name;
  str link;
  bool skipped = false;  // its page flag is off
};

// The pair at `pos` of the tag's words.
menu_entry entry_at(ssi_call const& call, std::vector<str> const& words, size_t pos) {
  menu_entry e;
  str const word = pos < words.size() ? words[pos] : str();
  e.name = word.word(0, '/');
  str const flag = word.word(1, '/');
  e.skipped = !flag.empty() && !page_flag_enabled(call.request, flag);
  e.link = pos + 1 < words.size() ? words[pos + 1] : str();
  return e;
}

std::vector<str> tag_words(str const& text, int from) {
  std::vector<str> words;
  for (int n = from;; n++) {
    str const w = text.word(n, ' ');
    if (w.empty()) break;
    words.push_back(w);
  }
  return words;
}

str menu_label(ssi_call const& call, str const& name, bool name_when_empty) {
  str const text = translate_for_session(call.request.session_id, str("menu"), name);
  return text.empty() && name_when_empty ? name : text;
}

bool plain_current(ssi_call const& call, str const& name) {
  auto const it = call.s.variables.find(call.arg(1));
  return it != call.s.variables.end() && it->second == name;
}

// The edge image left of an entry: "sel1" opens the current entry, "sel2"
// closes the one before it, "sel0" stands between two others.
char const* edge_image(bool current, bool previous_current) {
  if (current && !previous_current) return "sel1";
  if (!current && previous_current) return "sel2";
  return "sel0";
}

// One tab of header1 and header2 ("main" or "sub" images).
str tab_cells(char const* set, char const* style, bool current, bool previous_current,
              str const& link, str const& label) {
  return str_format(
      "<td><img src=\"img/%s_%s.gif\"></td><td background=\"img/%s_slice%d.gif\"><a "
      "href=\"%s\"><span class=\"%s%d\"><nobr>%s</nobr></span></a></td>",
      str::arg_str(str(set)), str::arg_str(str(edge_image(current, previous_current))),
      str::arg_str(str(set)), str::arg_int(current ? 2 : 1), str::arg_str(link),
      str::arg_str(str(style)), str::arg_int(current ? 2 : 1), str::arg_str(label));
}

str closing_cell(char const* set) {
  return str_format("<td><img src=\"img/%s_sel2.gif\"></td>", str::arg_str(str(set)));
}

// The vendor and address of the external application, when the file names
// both (in either order).
bool external_application(str& vendor, str& url) {
  str const text = load_file(str(external_application_file), 1);
  for (int n = 0; !text.empty(); n++) {
    str const line = text.word(n, '\n');
    if (line.empty() && text.word(n + 1, '\n').empty()) break;
    str const key = line.word(0, ' ').trim(str(" \t\r\n"));
    str const value = line.word(1, ' ').trim(str(" \t\r\n"));
    if (key == "vendor") vendor = value;
    if (key == "url") url = value;
    if (!vendor.empty() && !url.empty()) return true;
  }
  return false;
}

// The sub-menu walk shared by header2 and header2_v4.
class sub_menu {
 public:
  sub_menu(ssi_call& call, bool v4) : call_(call), v4_(v4), words_(tag_words(call.command, 2)) {
    domain_ = call.variable("domain").to_int();
    queue_ = call.variable("queue").to_int();
    account_ = call.variable("id").to_int();
  }

  void run() {
    for (size_t pos = 0; pos + 1 < words_.size() || pos < words_.size(); pos += 2) {
      menu_entry const e = entry_at(call_, words_, pos);
      if (e.name.empty() || e.link.empty()) break;
      if (e.skipped) continue;
      if (e.name[0] == '$') {
        generate(e);
      } else {
        write(e, pos);
      }
    }
    if (!v4_ && last_current_) call_.append(closing_cell("sub"));
  }

 private:
  void append_pair(str const& word, str const& link) {
    words_.push_back(word);
    words_.push_back(link);
  }

  str extension_value(char const* column) const {
    return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account_, str(column));
  }

  void generate(menu_entry const& e) {
    str const kind = e.name.midstr(1);
    if (kind == "acds") {
      if (!call_hook(accounts_hook, &accounts_hooks::is_extension, account_)) return;
      std::set<str> names;
      str const watched = extension_value("showacd");
      for (int n = 0;; n++) {
        str const name = watched.word(n, ' ');
        if (name.empty()) break;
        names.insert(name);
      }
      for (str const& name : names) {
        append_pair(str("#") + name, e.link + str("?sq=") + url_encode(name));
      }
      return;
    }
    if (!v4_) return;
    str const preference = extension_value("adrbook_pref");
    if (kind == "adrbook2" && preference != "personal") append_pair(str("adrbook2"), e.link);
    if (kind == "adrbook" && preference != "domain") append_pair(str("adrbook"), e.link);
    if (kind == "personal" && preference != "domain") append_pair(str("personal"), e.link);
    if (kind == "pstngw") {
      str vendor, url;
      if (!external_application(vendor, url)) return;
      vendor_at_ = words_.size();
      append_pair(str("#") + vendor, url);
    }
  }

  void write(menu_entry const& e, size_t pos) {
    bool const account_entry = e.name[0] == '#';
    // Account names come from the account's settings and the vendor from a
    // file: shown as text. Dictionary labels stay as written.
    str const label =
        account_entry ? html_escape(e.name.midstr(1)) : menu_label(call_, e.name, true);
    if (v4_) {
      bool const vendor = pos == vendor_at_;
      call_.append(str_format(
          "<a class=\"subnav\" href=\"%s\"%s><img src=\"img/pointer.png\" height=\"8\" "
          "width=\"7\" />%s</a>",
          str::arg_str(vendor ? html_attr_escape(e.link) : e.link),
          str::arg_str(str(vendor ? " target=\"_blank\"" : "")), str::arg_str(label)));
      return;
    }
    bool current = false;
    if (account_entry) {
      current = call_.variable(call_.arg(1)).empty() && queue_ != 0 &&
                call_hook(accounts_hook, &accounts_hooks::find_account, domain_,
                          e.name.midstr(1)) == queue_;
    } else {
      current = plain_current(call_, e.name);
    }
    call_.append(tab_cells("sub", "submenuText", current, last_current_, e.link, label));
    last_current_ = current;
  }

  ssi_call& call_;
  bool const v4_;
  std::vector<str> words_;
  int domain_ = 0;
  int queue_ = 0;
  int account_ = 0;
  bool last_current_ = false;
  size_t vendor_at_ = static_cast<size_t>(-1);
};

}  // namespace

ssi_result ssi_header1(ssi_call& call) {
  std::vector<str> const words = tag_words(call.command, 2);
  bool last_current = false;
  for (size_t pos = 0;; pos += 2) {
    menu_entry const e = entry_at(call, words, pos);
    if (e.skipped) continue;
    if (e.name.empty() || e.link.empty()) break;
    bool const current = plain_current(call, e.name);
    call.append(tab_cells("main", "menuText", current, last_current, e.link,
                          menu_label(call, e.name, false)));
    last_current = current;
  }
  if (last_current) call.append(closing_cell("main"));
  return ssi_result::done;
}

ssi_result ssi_header1_v4(ssi_call& call) {
  std::vector<str> const words = tag_words(call.command, 2);
  std::string const gap(30, ' ');
  for (size_t pos = 0;; pos += 2) {
    menu_entry const e = entry_at(call, words, pos);
    if (e.skipped) continue;
    if (e.name.empty() || e.link.empty()) break;
    bool const current = plain_current(call, e.name);
    char const* sel = current ? "sel_" : "";
    call.append(str_format(
        "<td class=\"%stab_menu_start\"><img border=\"0\" src=\"img/%s%s.gif\" valign=\"bottom\" "
        "/></td>%s<td class=\"%stab_menu_middle\"><a class=\"top_nav\" "
        "href=\"%s\"><nobr>%s</nobr></a></td>%s<td class=\"%stab_menu_end\"><img "
        "src=\"img/%stab_end.gif\" /></td>",
        str::arg_str(str(sel)), str::arg_str(str(sel)), str::arg_str(e.link.word(0, '.')),
        str::arg_str(str(gap.c_str())), str::arg_str(str(sel)), str::arg_str(e.link),
        str::arg_str(menu_label(call, e.name, true)), str::arg_str(str(gap.c_str())),
        str::arg_str(str(sel)), str::arg_str(str(sel))));
  }
  return ssi_result::done;
}

ssi_result ssi_header2(ssi_call& call) {
  sub_menu(call, false).run();
  return ssi_result::done;
}

ssi_result ssi_header2_v4(ssi_call& call) {
  sub_menu(call, true).run();
  return ssi_result::done;
}

}  // namespace vantrel
