#pragma once
// Smaller page data of the account pages: the phones (MAC addresses) of a
// domain, the account picture as a link or an image, the active calls as
// XML, the page variables naming the session's domain, and the record the
// administrator form collects a domain administrator in. Every stored value
// reaches the page through the escape of its place. Caller holds
// ctrl_run_mutex.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// One domain administrator while the administrator form is processed (the
// `admins` columns of the same names).
struct admin_set {
  str password;
  str email;
  str phone;
};

// One row per extension of the domain (account id order) with a `mac`
// setting: the account's primary name and the MAC text.
str mac_rows(int domain);
// The account's `picture` setting with its first "{x-pre-http}" replaced by
// the prefix (later ones stay); empty without a picture.
str account_picture_url(str const& prefix, int account);
// An image element of class "tiny" (class "thumbnail" under the mouse)
// showing account_picture_url; empty without a picture.
str account_picture_img(str const& prefix, int account);
// <Calls><Call>..</Call>...<Total>n</Total></Calls> of the call objects of
// the domain (`domain_only`) or of the system, in id order: Start, From,
// To, State, Index, an empty Gain, and Trunk (trunk names joined by "/")
// and Codec (codec names joined by ":") when there are any. Times in the
// domain's or the system's zone and web language; texts XML-escaped.
str call_list_xml(bool domain_only, int domain);
// The page variables domains_name and domains_display_name of the domain in
// the session variable `domain`; nothing changes when that is not a
// non-zero number.
void load_domain_name_vars(session& s);

}  // namespace vantrel
