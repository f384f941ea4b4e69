#pragma once
// The stored access-list rows (`accesslist`) and the address black and white
// list they feed: a row of reason "sip" stands in the SIP list only, one of
// reason "http" in the web list only, any other (a hand-made row has none)
// in both. Caller holds ctrl_run_mutex; the list takes its own lock.

namespace vantrel {

// Takes the row's prefix out of the lists it stands in and deletes the row;
// nothing for a row that does not exist.
void drop_access_row(int row);

}  // namespace vantrel
