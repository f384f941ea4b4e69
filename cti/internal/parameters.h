#pragma once
// The parameters of one SOAP administration request: the child elements of
// its content in document order, each as its local name and its decoded
// text. Plain value; no shared state.

#include <utility>
#include <vector>

#include "foundation/str.h"

namespace vantrel::cti_internal {

class parameters {
 public:
  // Cuts the content into its child elements; text, declarations and
  // comments between them are passed over.
  explicit parameters(str const& content);

  // The text of the last child of that name, compared without regard to
  // case; empty when there is none.
  str get(char const* name) const;
  // The same, compared byte for byte.
  str get_exact(char const* name) const;

  std::vector<std::pair<str, str>> const& items() const { return items_; }

 private:
  std::vector<std::pair<str, str>> items_;  // local name, decoded text
};

}  // namespace vantrel::cti_internal
