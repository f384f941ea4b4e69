#include "server/access_rows.h"

#include "config/schema.h"
#include "foundation/address.h"
#include "net/address_list.h"

namespace vantrel {

void drop_access_row(int row) {
  table& list = tables::accesslist;
  if (!list.has_row(row)) return;
  str const address = parse_ip_adr(list.get(row, "adr"));
  int const prefix = list.get(row, "mask").to_int();
  str const reason = list.get(row, "reason");
  if (reason != "http") bw_sub_source(address, prefix, bw_family_sip);
  if (reason != "sip") bw_sub_source(address, prefix, bw_family_web);
  list.delete_row(row);
}

}  // namespace vantrel
