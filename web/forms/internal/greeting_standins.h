#pragma once
// Stand-ins of the owners of the account recordings (voice mail,
// queues) until they land: the extension greetings are kept on
// the files that config's recording file hook names; the queues'
// recordings are left alone.
#include "foundation/str.h"

namespace vantrel {

// An extension's file by its key ("personalN", "name", "ringback",
// "picture"): removed, and its settings updated.
void delete_greeting_file(int account, str const& name);
// One field of the files form: an upload stored (WAV data only) or the
// active greeting chosen ("greeting").
void edit_greeting_files(int account, str const& field, str const& value);

void acd_delete_recording(int account, str const& name);

}  // namespace vantrel
