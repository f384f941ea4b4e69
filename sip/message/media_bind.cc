// Media bind addresses shared by the media port allocation and the writer.
#include "sip/message/media_bind.h"

#include "foundation/mutex.h"
#include "sip/message/shared_words.h"

namespace vantrel {

namespace {

mutex bind_lock;
str& bind4() {
  static str value;  // guarded by bind_lock
  return value;
}
str& bind6() {
  static str value;  // guarded by bind_lock
  return value;
}

}  // namespace

void set_media_bind_addresses(str const& ipv4, str const& ipv6) {
  mutex_guard guard(bind_lock, "set_media_bind_addresses", __LINE__);
  bind4() = ipv4.length() == 4 ? ipv4 : ip4_any;
  bind6() = ipv6.length() == 16 ? ipv6 : ip6_any;
}

str media_bind_address_ipv4() {
  mutex_guard guard(bind_lock, "media_bind_address_ipv4", __LINE__);
  return bind4();
}

str media_bind_address_ipv6() {
  mutex_guard guard(bind_lock, "media_bind_address_ipv6", __LINE__);
  return bind6();
}

}  // namespace vantrel
