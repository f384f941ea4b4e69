// The CSTA frame and the answers shared by the request handlers.
#include "cti/csta_frames.h"

#include "config/schema.h"
#include "cti/csta_names.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

str csta_frame(str const& invoke_id, str const& xml) {
  int const length = csta::header_length - 4 + invoke_id.length() + xml.length();
  if (length > csta::max_frame) {
    str const root = soap_local_name(xml_tree(xml, true).get_name());
    log_line(log_webserver, 4,
             str_format("CSTA: %s of %d bytes does not fit one frame, not sent", str::arg_str(root),
                        str::arg_int(xml.length())));
    return str();
  }
  str frame(static_cast<unsigned char>(0), 2);
  frame += static_cast<char>((length >> 8) & 0xFF);
  frame += static_cast<char>(length & 0xFF);
  frame += invoke_id;
  frame += xml;
  return frame;
}

str csta_document_start(char const* encoding, char const* root, char const* ns, bool xsi) {
  str out = str_format("<?xml version=\"1.0\" encoding=\"%S\"?><%S xmlns=\"%S\"",
                       str::arg_cstr(encoding), str::arg_cstr(root), str::arg_cstr(ns));
  if (xsi) out += str_format(" xmlns:xsi=\"%S\"", str::arg_cstr(csta::ns_xsi));
  out += ">";
  return out;
}

str csta_error_reply(str const& error) {
  return csta_document_start("UTF-8", "CSTAErrorCode", csta::ns_ed4, false) +
         str_format("<operation>%s</operation></CSTAErrorCode>", str::arg_str(error));
}

str csta_empty_response(str const& element) {
  return str_format("<?xml version=\"1.0\" encoding=\"UTF-8\"?><%s xmlns=\"%S\"/>",
                    str::arg_str(element), str::arg_cstr(csta::ns_ed4));
}

str csta_invalid_session_reply(str const& header, str const& error) {
  return csta_frame(header.midstr(4, 4), csta_error_reply(error));
}

int csta_find_leg(str const& call_id) {
  return call_id.empty() ? 0 : tables::legs.find(str("cid"), call_id);
}

str csta_invoke_id(csta_call const& call) { return call.header.midstr(4, 4); }

void csta_answer(csta_call& call, str const& xml) {
  call.reply = csta_frame(csta_invoke_id(call), xml);
}

void csta_answer_error(csta_call& call, char const* error) {
  call.status = 500;
  call.error_text = error;
  csta_answer(call, csta_error_reply(call.error_text));
}

void csta_not_supported(csta_call& call) { csta_answer_error(call, csta::service_not_supported); }

}  // namespace vantrel
