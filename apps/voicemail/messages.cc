// The message store over the `messages` table.

#include "apps/voicemail/messages.h"

#include <sys/stat.h>

#include <climits>
#include <set>
#include <string>

#include "call_control/calls.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

str number_text(int n) { return str_format("%d", str::arg_int(n)); }

bool stored_file_exists(str const& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int create_message_record(int call, int account, str const& type, str const& extension) {
  table& messages = tables::messages;
  int const row = messages.create_row(false);
  if (row == 0) return 0;
  str const file = str_format("%S/%S%d.%s", str::arg_cstr("recordings"), str::arg_cstr("msg"),
                              str::arg_int(row), str::arg_str(extension));
  messages.set(row, "user", number_text(account));
  messages.set(row, "from", tables::cobjs.get(call, "from"));
  messages.set(row, "to", tables::cobjs.get(call, "to"));
  messages.set(row, "start", call_time_now().to_str());
  messages.set(row, "filename", file);
  messages.set(row, "new", "true");
  messages.set(row, "type", type, true);
  return row;
}

int add_message_record(int account, str const& type, str const& file, str const& from,
                       str const& to, str const& call_id) {
  table& messages = tables::messages;
  int const row = messages.create_row(false);
  if (row == 0) return 0;
  messages.set(row, "user", number_text(account));
  messages.set(row, "from", from);
  messages.set(row, "to", to);
  messages.set(row, "start", call_time_now().to_str());
  messages.set(row, "filename", file);
  messages.set(row, "new", "true");
  messages.set(row, "callid", call_id);
  messages.set(row, "type", type, true);
  return row;
}

int copy_message_record(int account, int source, bool keep_call_id) {
  table& messages = tables::messages;
  int const row = messages.create_row(false);
  if (row == 0) return 0;
  messages.set(row, "user", number_text(account));
  for (char const* column :
       {"from", "start", "duration", "filename", "new", "urgent", "type", "comment", "avail"}) {
    messages.set(row, column, messages.get(source, column));
  }
  str const call_id = messages.get(source, "callid");
  messages.set(row, "callid",
               keep_call_id ? call_id
                            : str_format("%s#%d", str::arg_str(call_id), str::arg_int(account)));
  messages.write_row(row, false);
  return row;
}

void remove_message(int row) {
  table& messages = tables::messages;
  str const file = messages.get(row, "filename");
  str const state = messages.get(row, "new");
  if (messages.has_row(row)) messages.delete_row(row);
  if (!file.empty() && state != "permanent") check_references(file);
}

void check_references(str const& file) {
  ctrl_run_mutex.must_own("check_references", __LINE__);
  if (tables::messages.find("filename", file) == 0) post_delete_file(file, false);
}

str list_mailbox_messages(int account, mailbox_counts& counts) {
  counts = mailbox_counts{};
  table& messages = tables::messages;
  std::set<int> const rows =
      messages.search2("user", number_text(account), "type", "vmail", INT_MAX, 0, false);
  if (rows.empty()) return str();
  atimestamp const now = call_time_now();
  std::string fresh;
  std::string heard;
  int number = 1;
  for (int row : rows) {
    str const file = messages.get(row, "filename");
    if (!stored_file_exists(file)) {
      atimestamp const start = atimestamp::from_str(messages.get(row, "start"));
      int64_t const age = (int64_t(now.ms()) - int64_t(start.ms())) / 1000;
      if (age > 60) {
        int const shown = age > INT_MAX ? INT_MAX : int(age);
        log_line_domain(log_app, 5, get_user_domain(account),
                        str_format("Message file %s was removed (age=%d), removing associated "
                                   "message",
                                   str::arg_str(file), str::arg_int(shown)));
        messages.delete_row(row);
        continue;
      }
    }
    str const token = str_format("%d:%d", str::arg_int(row), str::arg_int(number++));
    bool const is_heard = messages.get(row, "new") == "false";
    std::string& list = is_heard ? heard : fresh;
    if (!list.empty()) list += ' ';
    list += token.view();
    (is_heard ? counts.heard : counts.new_messages)++;
    str const urgent = messages.get(row, "urgent");
    if (urgent == "urgent") (is_heard ? counts.urgent_heard : counts.urgent_new)++;
    if (urgent == "private") (is_heard ? counts.private_heard : counts.private_new)++;
  }
  if (!fresh.empty() && !heard.empty()) fresh += ' ';
  fresh += heard;
  return str(std::string_view(fresh));
}

str comment_recording_file(int row) {
  return str_format("%S/comment%d.wav", str::arg_cstr("recordings"), str::arg_int(row));
}

str personal_greeting_file(int account, str const& greeting) {
  // The greeting's name is a number; any other text (an imported row's)
  // would lead the path out of the recordings folder.
  if (greeting.empty() || greeting.view().find_first_not_of("0123456789") != std::string::npos) {
    return str();
  }
  return str_format("recordings/personal%d-%s.wav", str::arg_int(account), str::arg_str(greeting));
}

str name_recording_file(int account) {
  return str_format("recordings/name%d.wav", str::arg_int(account));
}

str ringback_recording_file(int account) {
  return str_format("recordings/ringback%d.wav", str::arg_int(account));
}

void set_diversion(int call, int account, str const& reason) {
  if (!tables::cobjs.has_row(call)) return;
  str target;
  if (ctrl_read_registry(setting::diversion_style) == "sip") {
    target = get_user_from_header(account, str());
  } else {
    target = str_format("<tel:%s>", str::arg_str(get_user_name(account)));
  }
  str const value =
      str_format("%s;reason=%s;screen=no;privacy=off", str::arg_str(target), str::arg_str(reason));
  tables::cobjs.set(call, "diversion", value, true);
}

}  // namespace vantrel
