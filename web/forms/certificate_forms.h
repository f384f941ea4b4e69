#pragma once
// The certificate page: a certificate with its private key (PEM) kept as a
// `certificates` row and in the certificate store the TLS endpoints use,
// keyed by its first host name and the form's type; and its deletion.
// Main thread, with ctrl_run_mutex held (the store takes its own lock).

#include "foundation/str.h"
#include "web/forms/form_commands.h"

namespace vantrel {

// Stores the pair under its first name and the type; the row id, or 0 when
// the PEM does not read, the key does not belong to the certificate or it
// names no host (the reader logs why; nothing is stored).
int import_certificate(str const& type, str const& public_pem, str const& private_pem);
// Drops the row's certificate from the store and deletes the row; nothing
// for a missing row or one without a subject.
void delete_certificate(int row);

// importcert: fields private, public, type. deletecert: the row id.
void importcert_command(form_call& call);
void deletecert_command(form_call& call);

}  // namespace vantrel
