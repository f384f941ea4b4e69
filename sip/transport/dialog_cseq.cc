// Dialog CSeq counters and the listings of the transaction tables.
#include "sip/transport/dialog_cseq.h"

#include <map>

#include "foundation/format.h"
#include "foundation/random.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

std::map<str, dialog_cseq>& dialog_cseqs() {
  static auto* table = new std::map<str, dialog_cseq>();  // never destroyed
  return *table;
}

str dialog_key(str const& call_id, str const& tag) {
  if (tag.empty()) return call_id;
  return str_format("%s %s", str::arg_str(call_id), str::arg_str(tag));
}

bool is_ack_or_cancel(str const& method) { return method == "ACK" || method == "CANCEL"; }

}  // namespace

void new_dialog_cseq(str const& call_id, str const& tag) {
  str const key = dialog_key(call_id, tag);
  if (dialog_cseqs().count(key)) return;
  dialog_cseq counter;
  counter.cseq = static_cast<int>(random_below(32768));
  dialog_cseqs().emplace(key, counter);
}

void delete_dialog_cseq(str const& call_id, str const& tag) {
  dialog_cseqs().erase(dialog_key(call_id, tag));
}

int next_dialog_cseq(str const& method, str const& call_id, str const& tag) {
  auto it = dialog_cseqs().find(dialog_key(call_id, tag));
  // Out of dialog: an unrelated number 1 .. 2^31 - 1 (RFC 3261 §8.1.1.5
  // keeps CSeq below 2^31).
  if (it == dialog_cseqs().end()) return static_cast<int>(random_below(2147483647u)) + 1;
  dialog_cseq& counter = it->second;
  if (is_ack_or_cancel(method)) return counter.invite_cseq;
  int const number = counter.cseq++;
  if (method == "INVITE") counter.invite_cseq = number;
  return number;
}

int current_dialog_cseq(str const& method, str const& call_id, str const& tag) {
  auto it = dialog_cseqs().find(dialog_key(call_id, tag));
  if (it == dialog_cseqs().end()) return 0;
  return is_ack_or_cancel(method) ? it->second.invite_cseq : it->second.cseq;
}

str pending_packets_info() {
  str out;
  for (auto const& [number, packet] : pending_packets()) {
    sip_message const& m = packet.sent;
    // Method, Request-URI and reason phrase come from the network: escaped
    // before they reach the page.
    str const description =
        m.is_request ? str_format("%m %m", str::arg_str(m.method), str::arg_str(m.uri.serialize()))
                     : str_format("%d %m", str::arg_int(m.code), str::arg_str(m.reason));
    out += str_format("%d %d %s<br>\r\n", str::arg_int(number),
                      str::arg_int(static_cast<int>(packet.route_steps.size())),
                      str::arg_str(description));
  }
  return out;
}

int pending_packets_size() { return static_cast<int>(pending_packets().size()); }
int dialog_cseqs_size() { return static_cast<int>(dialog_cseqs().size()); }
void dialog_cseqs_reset() { dialog_cseqs().clear(); }

}  // namespace vantrel
