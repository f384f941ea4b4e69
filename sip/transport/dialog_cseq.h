#pragma once
// CSeq counters of the dialogs the engine takes part in, keyed by Call-ID
// and our own tag, and the read-outs of the transaction tables for the
// status page and the memory report. srv_run_mutex held by every caller.

#include "foundation/str.h"

namespace vantrel {

struct dialog_cseq {
  int cseq = 0;         // the number the dialog's next request gets
  int invite_cseq = 0;  // the number its latest INVITE got; 0 before
};

// Creates the dialog's counter at a random start 0..32767 (an existing one
// is kept).
void new_dialog_cseq(str const& call_id, str const& tag);
void delete_dialog_cseq(str const& call_id, str const& tag);
// The number for an outgoing request: ACK and CANCEL take the latest
// INVITE's, others the next one (an INVITE's is noted); a dialog without
// counter gets a random number.
int next_dialog_cseq(str const& method, str const& call_id, str const& tag);
// The same without counting; 0 when the dialog has no counter.
int current_dialog_cseq(str const& method, str const& call_id, str const& tag);

// One line per pending packet ("number steps description<br>\r\n"), the
// texts from the network HTML-escaped.
str pending_packets_info();
int pending_packets_size();
int dialog_cseqs_size();
// Every counter removed (tests).
void dialog_cseqs_reset();

}  // namespace vantrel
