#pragma once
// The WBXML decoder of the Exchange ActiveSync answers: a body becomes plain
// XML text (start tags, end tags, text; no attributes, no declaration) over
// six ActiveSync code pages. There is no encoder: the requests are fixed
// byte templates (clients/activesync.h). Pure; the table is constant.

#include "foundation/str.h"

namespace vantrel {

// The tag name of a token on a code page; empty when the page or the token
// is not in the table (pages 0 AirSync, 1 Contacts, 4 Calendar,
// 7 FolderHierarchy, 12 Contacts2, 17 AirSyncBase).
str wbxml_tag_name(int page, int token);

// The XML text of a WBXML body; empty when decoding failed (a token without
// a name on its page, which every global token but SWITCH_PAGE, END and
// STR_I is; SWITCH_PAGE as the last byte; an inline string without its
// 0x00) or the body held nothing. The four header bytes are skipped
// (one-byte numbers, empty string table). Inline text is XML-escaped (the
// bytes otherwise unchanged), so that no text of the server can become
// markup; readers decode it (xml_unescape, xml_tree::get_texts). A
// tag without content is opened like any other: the next END closes it, so
// what follows stands inside it; tags still open at the end stay open.
// Writes no log line.
str wbxml_to_xml(str const& body);

}  // namespace vantrel
