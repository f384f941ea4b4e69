#pragma once
// The clients' hook group toward the scheduled conferences (owner
// apps/features): the calendar import books, finds and cancels conferences
// through it. Until the owner installs the real functions the stand-ins of
// clients/internal/conference_standins.h keep a booking as its `schedules`
// row alone (no PINs, invitations or call-outs). Callers hold
// ctrl_run_mutex.

#include <cstdint>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

struct clients_conference_hooks {
  // Books a conference from texts as a user typed them (the moderator as a
  // decimal account id, the room as an account name of the moderator's
  // domain, date "mm/dd/yyyy", times "hh:mm"); the new `schedules` row id,
  // 0 when nothing was made (logged). Default:
  // clients_standin_create_scheduled_conference.
  int (*create_scheduled_conference)(str const& moderator, str const& room, str const& date,
                                     str const& start, str const& end, str const& name,
                                     str const& emails, str const& record, str const& mod_enter,
                                     str const& mod_exit, str const& initiate_call) = nullptr;
  // UTC seconds of a user's date and time in the zone; 0 when not valid.
  // Default: clients_standin_parse_conference_time.
  uint32_t (*parse_conference_time)(str const& zone, str const& date, str const& time) = nullptr;
  // Drops the account's calls of the kind placed for the reference (a
  // `schedules` row id). Default: clients_standin_remove_wakeup_elements.
  void (*remove_wakeup_elements)(int account, str const& kind, int reference) = nullptr;
};
extern hook_set<clients_conference_hooks> clients_conference_hook;

}  // namespace vantrel
