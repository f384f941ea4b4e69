// The JSON lists of the dynamic pages: trunks, music on hold and call
// records.
#include "web/templates/json_lists.h"

#include "call_control/neighbours.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/sessions.h"

namespace vantrel {

namespace {

long long part_rows_read = 0;

str list_decimal(int n) { return str_format("%d", str::arg_int(n)); }

// The session of the request, or null when the id names none.
session const* list_session(str const& session_id) {
  return session_exists(session_id) ? &get_session(session_id) : nullptr;
}

int session_domain(session const& s) {
  auto const found = s.variables.find(str("domain"));
  return found == s.variables.end() ? 0 : found->second.to_int();
}

// The domain a list of a domain's rows is filtered by (0: all), and
// whether the session may see it: the administrator types may see all,
// anyone else only a domain it administers.
bool domain_filter(session const& s, json const& request, int& filter) {
  filter = request.get_bool(str("domain")) ? session_domain(s) : 0;
  if (session::is_admin(s.type)) return true;
  return filter != 0 && session_admin_of_domain(s, filter);
}

// The numbers in a column of the rows of `part` whose "cid" is the call,
// in id order, as a JSON array.
str call_parts(table const& part, str const& call, char const* column) {
  str out("[");
  for (int id = call.empty() ? 0 : part.find(str("cid"), call); id != 0;
       id = part.next_same(id, str("cid"))) {
    part_rows_read++;
    if (out.length() > 1) out += ",";
    out += list_decimal(part.get(id, column).to_int());
  }
  out += "]";
  return out;
}

}  // namespace

long long cdr_part_rows_read() { return part_rows_read; }

void json_load_trunks(str const& session_id, json const&, int&, str&, str& reply) {
  session const* s = list_session(session_id);
  if (!s) return;
  int const domain = session_domain(*s);
  if (!session::is_admin(s->type) && !session_admin_of_domain(*s, domain)) return;
  table const& trunks = tables::trunks;
  str const key = list_decimal(domain);
  str out("[");
  for (int id = trunks.first_id(); id != 0; id = trunks.next_id(id)) {
    if (trunks.get(id, "domain") != key) continue;
    if (out.length() > 1) out += ",";
    out += str_format(
        "{\"id\":%d,\"name\":%j,\"type\":%j,\"disabled\":%j,\"account\":%j,\"proxy\":%j,"
        "\"registrar\":%j,\"direction\":%j,\"ani\":%j,\"global\":%j,\"status1\":%j,"
        "\"status2\":%j}",
        str::arg_int(id), str::arg_str(trunks.get(id, "name")), str::arg_str(trunks.get(id, "type")),
        str::arg_str(trunks.get(id, "dis")), str::arg_str(trunks.get(id, "reg_account")),
        str::arg_str(trunks.get(id, "outbound_proxy")), str::arg_str(trunks.get(id, "reg_registrar")),
        str::arg_str(trunks.get(id, "dir")), str::arg_str(trunks.get(id, "remote_party")),
        str::arg_str(trunks.get(id, "global")), str::arg_str(trunks.get(id, "status")),
        str::arg_str(trunks.get(id, "minor")));
  }
  out += "]";
  reply = out;
}

void json_list_trunks(str const& session_id, json const&, int&, str&, str& reply) {
  session const* s = list_session(session_id);
  if (!s) return;
  bool const all = session::is_admin(s->type);
  auto const account = s->variables.find(str("id"));
  int const request_domain =
      account == s->variables.end() ? 0 : get_user_domain(account->second.to_int());
  if (!all && !session_admin_of_domain(*s, request_domain)) return;
  int const domain = session_domain(*s);
  table const& trunks = tables::trunks;
  str out("{");
  for (int id = trunks.first_id(); id != 0; id = trunks.next_id(id)) {
    if (!all && trunks.get(id, "domain").to_int() != domain) continue;
    if (out.length() > 1) out += ",\n";
    out += str_format("\"%d\":{\"name\":%j}", str::arg_int(id), str::arg_str(trunks.get(id, "name")));
  }
  out += "}";
  reply = out;
}

void json_load_mohs(str const& session_id, json const& request, int&, str&, str& reply) {
  session const* s = list_session(session_id);
  int filter = 0;
  if (!s || !domain_filter(*s, request, filter)) return;
  table const& mohs = tables::mohs;
  str out("{");
  for (int id = mohs.first_id(); id != 0; id = mohs.next_id(id)) {
    int const domain = mohs.get(id, "domain").to_int();
    if (filter != 0 && domain != filter) continue;
    if (out.length() > 1) out += ",\n";
    out += str_format(
        "\"%d\":{\"domain\":%d,\"name\":%j,\"type\":%j,\"file\":%j,\"string\":%j}", str::arg_int(id),
        str::arg_int(domain), str::arg_str(mohs.get(id, "name")), str::arg_str(mohs.get(id, "type")),
        str::arg_str(mohs.get(id, "file")), str::arg_str(mohs.get(id, "string")));
  }
  out += "}";
  reply = out;
}

void json_cdr_summary(str const& session_id, json const& request, int&, str&, str& reply,
                      int count) {
  session const* s = list_session(session_id);
  int filter = 0;
  if (!s || !domain_filter(*s, request, filter)) return;
  int const start = request.get_number(str("start"));
  long long const end = static_cast<long long>(start) + request.get_number(str("length"));
  table const& cdr = tables::cdr;
  long long matches = 0;
  str out("[");
  bool first = true;
  for (int id = cdr.last_id(); id != 0; id = cdr.prev_id(id)) {
    if (filter != 0 && cdr.get(id, "d").to_int() != filter) continue;
    matches++;
    if (!count && matches > start) {
      str const call = cdr.get(id, "i");
      if (!first) out += ",\n";
      first = false;
      out += str_format(
          "{\"id\":%d,\"call_id\":%j,\"domain\":%d,\"from\":%j,\"to\":%j,\"start\":%j,"
          "\"connect\":%j,\"end\":%j,\"extensions\":%s,\"trunks\":%s}",
          str::arg_int(id), str::arg_str(call), str::arg_int(cdr.get(id, "d").to_int()),
          str::arg_str(cdr.get(id, "f")), str::arg_str(cdr.get(id, "t")),
          str::arg_str(cdr.get(id, "t0")), str::arg_str(cdr.get(id, "t1")),
          str::arg_str(cdr.get(id, "t2")), str::arg_str(call_parts(tables::cdre, call, "u")),
          str::arg_str(call_parts(tables::cdrt, call, "i")));
    }
    if (matches >= end) break;
  }
  out += "]";
  reply = count ? str_format("%d", str::arg_int(static_cast<int>(matches))) : out;
}

void json_recordings(str const& session_id, json const& request, int&, str&, str& reply,
                     int count) {
  session const* s = list_session(session_id);
  if (!s) return;
  int const domain = session_domain(*s);
  int const extension = request.get_number(str("extension"));
  int const group = request.get_number(str("group"));
  auto const own = s->variables.find(str("id"));
  bool const own_account =
      extension != 0 && own != s->variables.end() && own->second.to_int() == extension;
  if (!session_admin_of_domain(*s, domain) && !own_account) return;
  int const start = request.get_number(str("start"));
  long long const end = static_cast<long long>(start) + request.get_number(str("length"));
  table const& recs = tables::recs;
  table const& info = tables::cdri;
  long long matches = 0;
  str out("[");
  bool first = true;
  for (int id = recs.last_id(); id != 0; id = recs.prev_id(id)) {
    if (recs.get(id, "d").to_int() != domain) continue;
    int const agent = recs.get(id, "e").to_int();
    int const queue = recs.get(id, "a").to_int();
    bool matched = true;
    if (extension != 0) {
      matched = agent == extension ||
                (queue != 0 && call_hook(call_features_hook, &call_features_hooks::has_permission,
                                         queue, extension, str("playrec"), 0) != 0);
    } else if (group != 0) {
      matched = queue == group;
    }
    if (!matched) continue;
    matches++;
    if (count) continue;
    if (matches > start) {
      str const call = recs.get(id, "c");
      int const row = call.empty() ? 0 : info.find(str("cid"), call);
      if (row != 0) {
        if (!first) out += ",\n";
        first = false;
        out += str_format("{\"file\":%d,\"from\":%j,\"to\":%j,\"agent\":%d,\"group\":%d,\"time\":%j}",
                          str::arg_int(id), str::arg_str(info.get(row, "f")),
                          str::arg_str(info.get(row, "t")), str::arg_int(agent),
                          str::arg_int(queue), str::arg_str(info.get(row, "s")));
      }
    }
    if (matches >= end) break;
  }
  out += "]";
  reply = count ? str_format("%d", str::arg_int(static_cast<int>(matches))) : out;
}

}  // namespace vantrel
