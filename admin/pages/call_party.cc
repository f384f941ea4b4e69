// The party cell of the call lists.
#include "admin/pages/call_party.h"

#include "admin/directory/account_directory.h"
#include "admin/directory/account_texts.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

str call_party_cell(int owner, int display_domain, str const& header) {
  from_to_spec const spec(header);
  sip_uri const& uri = spec.addr_spec();
  str const user = uri.get_user();
  int account = 0;
  int domain = 0;
  if (find_account_by_uri(uri, account, domain) && account == owner) return url_encode(user);

  str const display = caller_display_text(header, display_domain, str());
  str const call_href = html_attr_escape(str("remote_call.htm?dest=") + url_encode(user));
  str const book_href = html_attr_escape(
      str_format("usr_adrbook.htm?first=%s&last=%s&number=%s&speed=&cmc=&addadrbook=Create",
                 str::arg_str(url_encode(display.word(0, ' '))),
                 str::arg_str(url_encode(display.word(1, ' '))), str::arg_str(url_encode(user))));
  return str_format(
      "%s <a href=\"%s\" target=\"_blank\"><img src=\"img/call.png\" class=\"multi\" "
      "alt=\"call\"></a>  <a href=\"%s\"><img src=\"img/save.png\" class=\"multi\" "
      "alt=\"add to address book\"></a>",
      str::arg_str(html_escape(display)), str::arg_str(call_href), str::arg_str(book_href));
}

}  // namespace vantrel
