#include "web/forms/certificate_forms.h"

#include "config/schema.h"
#include "crypto/cert_store.h"
#include "crypto/x509.h"

namespace vantrel {

int import_certificate(str const& type, str const& public_pem, str const& private_pem) {
  certificate c;
  if (!certificate_from_pem(c, str("default"), public_pem, private_pem) || c.empty()) return 0;
  str_list const names = get_certificate_names(c.get_subject(), c.get_extensions());
  if (names.empty() || names.front().empty()) return 0;
  str const name = names.front();
  table& rows = tables::certificates;
  int row = rows.find2(str("subject"), name, str("type"), type);
  if (row == 0) {
    row = rows.create_row(true);
    if (row == 0) return 0;
    rows.set(row, str("subject"), name);
  }
  rows.set(row, str("private"), private_pem);
  rows.set(row, str("public"), public_pem);
  rows.set(row, str("type"), type, true);
  (void)certificate_store::import(type, name, public_pem, private_pem);
  return row;
}

void delete_certificate(int row) {
  table& rows = tables::certificates;
  if (!rows.has_row(row)) return;
  str const subject = rows.get(row, str("subject"));
  if (subject.empty()) return;
  certificate_store::remove(rows.get(row, str("type")), subject);
  rows.delete_row(row);
}

void importcert_command(form_call& call) {
  std::map<str, str> const& fields = call.request.parameters;
  (void)import_certificate(parameter_value(fields, str("type")),
                           parameter_value(fields, str("public")),
                           parameter_value(fields, str("private")));
}

void deletecert_command(form_call& call) {
  delete_certificate(parameter_value(call.request.parameters, str("deletecert")).to_int());
}

}  // namespace vantrel
