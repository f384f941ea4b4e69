#pragma once
// The parameters of one SOAP administration or CSTA request: the child
// elements of its content in document order, each as its local name, its
// decoded text and its raw content. Plain value; no shared state.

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
  // The raw content (still escaped, child elements included) of the last
  // child of that name, compared without regard to case.
  str raw(char const* name) const;

  std::vector<std::pair<str, str>> const& items() const { return items_; }
  // The raw content of the item at that position of items().
  str const& raw_at(size_t position) const { return raw_[position]; }

 private:
  std::vector<std::pair<str, str>> items_;  // local name, decoded text
  std::vector<str> raw_;                    // raw content, by item
};

}  // namespace vantrel::cti_internal
