// The mailbox pages' data.
#include "admin/pages/mailbox_pages.h"

#include "admin/directory/account_texts.h"
#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using admin_internal::decimal;

namespace {

// What one message shows, whichever list it is in.
struct message_texts {
  int id;
  str caller;    // HTML-escaped
  str duration;  // "mm:ss" or "h:mm:ss", empty without a duration
  str time;      // empty unless asked for
  bool unread;
  str urgent;
  bool recording;
};

std::vector<message_texts> account_messages(int account, bool with_time) {
  table const& t = tables::messages;
  int const domain = get_user_domain(account);
  str zone;
  str language;
  if (with_time) {
    zone = get_user_timezone(account);
    language = call_hook(admin_provisioning_hook, &admin_provisioning_hooks::account_web_language,
                         account);
  }
  std::vector<message_texts> out;
  for (int id : t.search("user", decimal(account), table_max_row_id, 0, false)) {
    out.push_back(
        {id, html_escape(caller_display_text(t.get(id, "from"), domain, str())),
         format_duration_hms(t.get(id, "duration")),
         with_time ? format_page_time(t.get(id, "start"), zone, language, false, false) : str(),
         t.get(id, "new") == "true" ? true : false, t.get(id, "urgent"),
         t.get(id, "type") == "rec" ? true : false});
  }
  return out;
}

// The images of one kind of list: the full table titles them, the compact
// one gives them class "multi" and alt texts.
struct message_icon_set {
  char const* format;  // of src and text
  char const* del_src;
  char const* del_text;
  char const* play_src;
  char const* unread_src;
  char const* unread_text;
  char const* recording_text;
};

message_icon_set const full_message_icons = {"<img src=\"%S\" title=\"%S\"/>",
                                             "img/delete.gif",
                                             "Delete",
                                             "img/speaker.png",
                                             "img/new.gif",
                                             "Unread",
                                             "Recording"};
message_icon_set const compact_message_icons = {"<img src=\"%S\" class=\"multi\" alt=\"%S\"/>",
                                                "img/pac_del_adr.png",
                                                "delete",
                                                "img/pac_speaker.png",
                                                "img/pac_new_vm.png",
                                                "New",
                                                "Record"};

str message_icon(message_icon_set const& icons, char const* src, char const* text) {
  return str_format(icons.format, str::arg_cstr(src), str::arg_cstr(text));
}

str message_actions(message_texts const& m, str const& link_page, message_icon_set const& icons) {
  str out = str_format(" <a href=\"%s?msgdel=%d\" onclick=\"return confirm_delete();\">%s</a>",
                       str::arg_str(html_attr_escape(link_page)), str::arg_int(m.id),
                       str::arg_str(message_icon(icons, icons.del_src, icons.del_text)));
  out += str_format(" <a href=\"message.wav?msg=%d\">%s</a>", str::arg_int(m.id),
                    str::arg_str(message_icon(icons, icons.play_src, "Play")));
  if (m.unread) out += str(" ") + message_icon(icons, icons.unread_src, icons.unread_text);
  if (m.urgent == "urgent") {
    out += str(" ") + message_icon(icons, "img/urgent.png", "Urgent");
  } else if (m.urgent == "private") {
    out += str(" ") + message_icon(icons, "img/private.png", "Private");
  }
  if (m.recording) out += str(" ") + message_icon(icons, "img/record.png", icons.recording_text);
  return out;
}

bool names_account(int account) { return account > 0 && tables::users.has_row(account); }

}  // namespace

str mailbox_rows(int account, str const& link_page) {
  if (!names_account(account)) return str();
  str out;
  for (message_texts const& m : account_messages(account, true)) {
    out += str_format(
        "<tr><td><input type=\"checkbox\" name=voicemail_%d></td><td>%s</td><td>%s</td>"
        "<td>%s</td><td>%s</td></tr>\r\n",
        str::arg_int(m.id), str::arg_str(m.time), str::arg_str(m.caller), str::arg_str(m.duration),
        str::arg_str(message_actions(m, link_page, full_message_icons)));
  }
  return out;
}

str compact_mailbox_rows(int account, str const& link_page) {
  if (account == 0) return str();
  str out;
  for (message_texts const& m : account_messages(account, true)) {
    out += str_format("<tr><td>%s</td><td>%s</td><td align=\"right\">%s</td><td>%s</td></tr>\r\n",
                      str::arg_str(m.time), str::arg_str(m.caller), str::arg_str(m.duration),
                      str::arg_str(message_actions(m, link_page, compact_message_icons)));
  }
  return out;
}

str mailbox_legend_text(int account) {
  if (!names_account(account) || tables::messages.find("user", decimal(account)) == 0) return str();
  // The word follows its picture in superscript.
  auto entry = [](char const* src, char const* word) {
    return str_format("<td><img src=\"%S\"/><sup>%S</sup></td>", str::arg_cstr(src),
                      str::arg_cstr(word));
  };
  return str("<br><br><tr><td rowspan=\"4\"><b><i>Legend</i></b></td></tr>\r\n<tr>") +
         entry("img/delete.gif", " Delete") + "  " + entry("img/speaker.png", "Play") + "  " +
         entry("img/new.gif", "Unread") + "</tr>\r\n<tr>" + entry("img/urgent.png", "Urgent") +
         "  " + entry("img/private.png", "Private") + "  " + entry("img/record.png", "Recording") +
         "</tr>\r\n";
}

str recorded_hoot_rows(int account, str const& link_page) {
  if (!names_account(account)) return str();
  str out;
  for (message_texts const& m : account_messages(account, false)) {
    if (m.duration.empty()) continue;
    out += str_format(
        "<tr><td class=\"cText\">%s</td><td class=\"cText\">%s</td><td class=\"cText\"> <a "
        "href=\"%s?pagedel=%d\" onclick=\"return confirm_delete();\"><img src=\"img/delete.gif\" "
        "title=\"Delete\"/></a></td></tr>\r\n",
        str::arg_str(m.caller), str::arg_str(m.duration), str::arg_str(html_attr_escape(link_page)),
        str::arg_int(m.id));
  }
  return out;
}

}  // namespace vantrel
