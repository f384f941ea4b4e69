#pragma once
// The text frame of the engine control protocol: the SOAP 1.1 envelope
// around one message element in the `sns` namespace, the element writer that
// every message writer uses, and the two posts that hand a finished text to
// the other half's queue. Plain functions without shared state: any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/str.h"

namespace vantrel {

// The namespace of the SOAP 1.1 envelope and the system's own namespace
// that the envelope declares for the prefix `sns` (also in the texts sent to
// outside services).
extern char const* const soap_envelope_namespace;
extern char const* const sns_namespace;

// The control side's envelope around `body`; an empty body still gives
// "<env:Body></env:Body>". Ends in CR LF.
str soap_envelope(str const& body);
// The engine side's envelope: as soap_envelope, but an empty body gives
// "<env:Body/>".
str soap_event_envelope(str const& body);

// Control side: wraps the body and queues it for the engine (pbxsrv_post).
void post_soap_request(str const& body);
// Engine side: wraps the body and queues it for the control half (out_post).
void post_soap_event(str const& body);

// The element name without its namespace prefix: the second field at ":"
// (runs of colons count as one, leading colons are skipped, a field ends at
// CR or LF); a name without a second field is returned unchanged.
str soap_local_name(str const& name);
// The same rule on bytes: a view of `name`.
std::string_view soap_local_name_view(std::string_view name);
// The engine's name for the same rule.
inline str soap_local_name_engine(str const& name) { return soap_local_name(name); }

// Walks an envelope text: calls `each` with the local name and the raw
// content of every element of every Body, in text order, as a tree walk
// finds them (the name is a view of `text`, the content a string sharing
// its bytes). The text's first element (declarations, comments and blanks
// before it passed over) must be an Envelope, else nothing is called and
// the result is false, with that element's name in `root_name`.
bool soap_each_message(str const& text, str& root_name,
                       std::function<void(std::string_view name, str const& content)> const& each);

// "true" when the flag is not zero, else "false".
str soap_bool(int flag);
// Decimal, with a minus sign when negative.
str soap_int(int value);

// Builds one message element: "<sns:Name>", the children, "</sns:Name>".
// Every text value is XML-escaped, whatever its content; numbers are written
// in decimal and flags as "true" or "false". Writers of every message use it,
// so no outside value can close an element of the text.
class soap_writer {
 public:
  // `message` is the message name without prefix ("RegisterRequest").
  explicit soap_writer(char const* message);
  // <name>escaped value</name>, also when the value is empty.
  soap_writer& text(char const* name, str const& value);
  // The same, only when the value is not empty.
  soap_writer& text_if(char const* name, str const& value);
  // <name attribute="escaped">escaped value</name>.
  soap_writer& attributed_text(char const* name, char const* attribute, str const& attribute_value,
                               str const& value);
  soap_writer& number(char const* name, int64_t value);
  soap_writer& unsigned_number(char const* name, uint32_t value);
  soap_writer& flag(char const* name, int value);
  // A port named in an event: <name>index</name>, then <Gen> with the
  // generation of the port's call when it has one.
  soap_writer& port(char const* name, int index);
  // A leg named in a request (index or SIP Call-ID): <name>escaped</name>,
  // then <Gen> with the generation call control last read for that index.
  soap_writer& leg(char const* name, str const& leg);
  // A child that holds further children: "<name>" ... "</name>".
  soap_writer& begin(char const* name);
  soap_writer& end(char const* name);
  // Text straight inside the message element (the raw SIP of Invite and
  // SipResponse), escaped; its reader takes it with `soap_content_text`.
  soap_writer& content(str const& value);
  // The finished element.
  str finish();
  // The finished element in its envelope, queued as post_soap_request and
  // post_soap_event queue it, without making the element a string first.
  void post_request();
  void post_event();

 private:
  void open_child(char const* name);
  void close_child(char const* name);
  void close_message();

  char const* message_;
  // The text is built here and made a string once.
  std::string out_;
};

// The decoded text of a message element whose content is text, not children.
str soap_content_text(str const& content);

}  // namespace vantrel
