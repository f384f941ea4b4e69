#pragma once
// Booked conferences: the `schedules` rows of rooms of type "scheduled".
// Creating a booking (PINs, times, call-outs), deleting it, the status tick
// of the keep-alive run, the web list of an account's bookings and the room
// selector of the booking form. Every function runs with ctrl_run_mutex held.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// The booking id; 0 (with a log line) when nothing was created. The date and
// the times are the user's text (parse_conference_time).
int create_scheduled_conference(str const& moderator, str const& room, str const& date,
                                str const& start, str const& end, str const& name,
                                str const& emails, str const& record, str const& mod_enter,
                                str const& mod_exit, str const& initiate_call);
// UTC seconds of the user's date ("m/d[/y]", empty: today) and time
// ("h:m[:s]" with an optional AM/PM, "P" or "p" mark) in the zone; 0 when
// the text is no valid time.
uint32_t parse_conference_time(str const& zone, str const& date, str const& time);
// `length` decimal digits used by no booking of the room and by no booking's
// moderator PIN anywhere; empty (with a log line) when every try collides.
str generate_conference_pin(int length, int room);
// Removes the booking, its recording and its queued call-outs.
void delete_scheduled_conference(int booking);
// Moves the bookings' status: "underway" inside the window, "expired" after.
void conference_schedule_tick();
// The rows of the account's bookings for its web page (`page` is the
// requested file name); expired unrecorded bookings are deleted on the way.
str scheduled_conferences_html(str const& page, str const& account);
// The selector of the domain's booked rooms.
str conference_room_select(int account, str const& field, str const& empty_text);

// The digit source of the PINs (a value 0..9); tests replace it.
extern int (*conference_pin_digit)();

}  // namespace vantrel
