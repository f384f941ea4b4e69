// The call list page and the web-client call commands.

#include "call_control/call_list.h"

#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

// A row's format with one "%s" per column; every value is escaped, since
// most columns carry text from peers (Call-IDs, addresses, codec names,
// registrations, transport texts).
struct list_row {
  char const* format;
  char const* columns[6];
};

constexpr list_row call_rows[] = {
    {"<tr><td colspan=\"2\">state=%s primary_leg=%s</td></tr>\r\n", {"state", "leg"}},
    {"<tr><td colspan=\"2\"></td></tr>\r\n", {}},
    {"<tr><td colspan=\"2\">from=%s to=%s</td></tr>\r\n", {"from", "to"}},
    {"<tr><td colspan=\"2\">segment_start=%s segment_type=%s</td></tr>\r\n", {"ss", "st"}},
    {"<tr><td colspan=\"2\">duration_ivr=%s duration_ring=%s duration_talk=%s</td></tr>\r\n",
     {"dw", "dr", "dt"}},
    {"<tr><td colspan=\"2\">hold_start=%s duration_hold=%s</td></tr>\r\n", {"hs", "dh"}},
    {"<tr><td colspan=\"2\">termination_reason=%s</td></tr>\r\n", {"tr"}},
    {"<tr><td colspan=\"2\">ivr_type=%s ivr_user=%s ivr_extension=%s</td></tr>\r\n",
     {"type", "iu", "ia"}},
    {"<tr><td colspan=\"2\">ivr_state=%s</td></tr>\r\n", {"is"}},
    {"<tr><td colspan=\"2\">lang=%s ivr_files=%s</td></tr>\r\n", {"lang", "if"}},
    {"<tr><td colspan=\"2\">ivr_var1=%s ivr_var2=%s ivr_var3=%s ivr_var4=%s ivr_var5=%s "
     "ivr_var6=%s</td></tr>\r\n",
     {"i1", "i2", "i3", "i4", "i5", "i6"}},
    {"<tr><td colspan=\"2\">clip=%s</td></tr>\r\n", {"clip"}},
    {"<tr><td colspan=\"2\">loop=%s history=%s diversion=%s</td></tr>\r\n",
     {"loop", "history", "diversion"}},
    {"<tr><td colspan=\"2\">cmc=%s priority=%s</td></tr>\r\n", {"cmc", "priority"}},
};

constexpr list_row leg_rows[] = {
    {"<tr><td></td><td>extension=%s trunk=%s</td></tr>\r\n", {"ext", "trunk"}},
    {"<tr><td></td><td>registration=%s</td></tr>\r\n", {"reg"}},
    {"<tr><td></td><td>inbound=%s from=%s to=%s</td></tr>\r\n", {"inbound", "from", "to"}},
    {"<tr><td></td><td>state=%s</td></tr>\r\n", {"state"}},
    {"<tr><td></td><td>start=%s connect=%s</td></tr>\r\n", {"start", "connect"}},
    {"<tr><td></td><td>group_party=%s</td></tr>\r\n", {"party"}},
    {"<tr><td></td><td>charge_user=%s charge_remote_party=%s charge_price=%s "
     "charge_duration=%s charge_cost=%s</td></tr>\r\n",
     {"cu", "cr", "cp", "cd", "cc"}},
    {"<tr><td></td><td>secure=%s codec=%s</td></tr>\r\n", {"sec", "codec"}},
    {"<tr><td></td><td>tap=%s listener=%s</td></tr>\r\n", {"tap", "listener"}},
    {"<tr><td></td><td>source=%s</td></tr>\r\n", {"source"}},
    {"<tr><td></td><td>rec=%s</td></tr>\r\n", {"rec"}},
    {"<tr><td></td><td>picture=%s</td></tr>\r\n", {"pic"}},
    {"<tr><td></td><td>dp_prio=%s</td></tr>\r\n", {"prio"}},
    {"<tr><td></td><td>cell leg=%s</td></tr>\r\n", {"cell_leg"}},
};

str escaped(table const& t, int row, char const* column) { return html_escape(t.get(row, column)); }

// Fills the row's "%s" places in order with the escaped columns.
void append_row(str& out, list_row const& r, table const& t, int row) {
  str values[6];
  int n = 0;
  for (char const* column : r.columns) {
    if (column == nullptr) break;
    values[n++] = escaped(t, row, column);
  }
  out += str_format(r.format, str::arg_str(values[0]), str::arg_str(values[1]),
                    str::arg_str(values[2]), str::arg_str(values[3]), str::arg_str(values[4]),
                    str::arg_str(values[5]));
}

}  // namespace

str call_list_html() {
  ctrl_run_mutex.must_own("call_list_html", __LINE__);
  table const& cobjs = tables::cobjs;
  table const& legs = tables::legs;
  str out;
  for (int call : cobjs.list(2147483647, 0, false)) {
    out += str_format("<tr><td colspan=\"2\">cobj=%d domain=%s cid=%s</td></tr>\r\n",
                      str::arg_int(call), str::arg_str(escaped(cobjs, call, "domain")),
                      str::arg_str(escaped(cobjs, call, "id")));
    for (auto const& r : call_rows) append_row(out, r, cobjs, call);
    for (int leg : legs.search("ref", decimal_text(call), 2147483647, 0, false)) {
      out += str_format(
          "<tr><td width=\"50\"></td><td>leg=%d reference=%s call port=%s call id=%s</td></tr>\r\n",
          str::arg_int(leg), str::arg_str(escaped(legs, leg, "ref")),
          str::arg_str(escaped(legs, leg, "id")), str::arg_str(escaped(legs, leg, "cid")));
      for (auto const& r : leg_rows) append_row(out, r, legs, leg);
    }
  }
  return out;
}

void websocket_make_call(str const& from, str const& to) {
  ctrl_run_mutex.must_own("websocket_make_call", __LINE__);
  str address = from;
  if (address.word(1, '@').empty()) address = str_format("%s@localhost", str::arg_str(from));
  int const account =
      call_hook(call_admin_hook, &call_admin_hooks::find_account_by_address, address);
  if (account == 0 || to.empty()) return;
  str const name = call_hook(call_admin_hook, &call_admin_hooks::get_user_name, account);
  (void)call_hook(call_group_hook, &call_group_hooks::start_c2d2_call, account, name, to);
}

void websocket_clear_call(str const& call_id) {
  ctrl_run_mutex.must_own("websocket_clear_call", __LINE__);
  if (call_id.empty()) return;
  int const leg = tables::legs.find("cid", call_id);
  if (leg == 0) return;
  call_hook(call_web_hook, &call_web_hooks::clear_web_call,
            tables::legs.get(leg, "ref").to_int());
}

}  // namespace vantrel
