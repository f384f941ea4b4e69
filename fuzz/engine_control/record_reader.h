#pragma once
// A reader for the fuzz targets of both dispatchers: counts its calls, keeps
// the content and reads it the ways the real readers do.
#include "engine_control/fields.h"
#include "engine_control/frame.h"

namespace vantrel::fuzz_soap {

inline int calls = 0;
inline str last_content;

inline void read_all(str const& content) {
  ++calls;
  last_content = content;
  soap_fields const f(content);
  (void)f.text("CallID");
  (void)f.text("Call-ID");
  (void)f.texts("CallID");
  (void)f.integer("Code", 200);
  (void)f.unsigned_number("CSeq", 0);
  (void)f.flag_exact("Found");
  (void)soap_content_text(content);
}

}  // namespace vantrel::fuzz_soap
