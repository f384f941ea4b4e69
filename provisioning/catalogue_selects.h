#pragma once
// The ring-tone and dial-plan catalogues as HTML selection lists for the
// web templates. Every value is HTML-escaped. Caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

struct session;

// The select of the ring tones (intercom tones left out), in name order;
// `field` names a global setting or a "table:column" reference of the
// session, whose value is selected. With `empty_label` not empty an empty
// option of that label comes first. Labels come from the dictionary section
// named by setting ring_description, else the tone's name.
str melody_select(session const& s, str const& field, str const& empty_label, str const& language);

// The select of the dial plans in catalogue order, for a "table:column"
// reference (the select is named by the column). Labels from the section
// "dialplans.xml", else the plan's name.
str dialplan_select(session const& s, str const& field, str const& empty_label,
                    str const& language);

}  // namespace vantrel
