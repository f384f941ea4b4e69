// The plug-and-play template engine: see template_engine.h.
#include "provisioning/template_engine.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "provisioning/internal/value_tags.h"
#include "provisioning/pnp_catalogue.h"
#include "routing/records/activity.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool is_tag_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What lasts for one whole file: the inclusion-depth message is logged once.
struct expansion_file {
  bool depth_logged = false;
};

// The body of a loop: the text after the opening tag up to the closing tag
// `end` (each tag re-written as "{content}"); `rest` becomes the text after
// the closing tag. Without one the body runs to the end of the last tag
// and `rest` is the text after it.
str collect_body(str const& text, char const* end, str& rest) {
  str body;
  str remaining = text;
  for (;;) {
    str prefix, content, after;
    if (!next_template_tag(remaining, prefix, content, after)) break;
    body += prefix;
    if (content == end) {
      rest = after;
      return body;
    }
    body += '{';
    body += content;
    body += '}';
    remaining = after;
  }
  rest = remaining;
  return body;
}

// The address-book entries of the accounts: per account the rows of its
// domain that are its own or the domain's (empty `user`), all in ascending
// row id without duplicates.
std::vector<int> address_book_entries(std::vector<int> const& accounts) {
  std::set<int> entries;
  std::set<int> domains;  // each domain's shared rows are collected once
  for (int account : accounts) {
    int const domain_id = get_user_domain(account);
    str const domain = str(domain_id, 0);
    for (int id : tables::adrbook.search2(str("domain"), domain, str("user"), str(account, 0),
                                          table_max_row_id, 0, false))
      entries.insert(id);
    if (!domains.insert(domain_id).second) continue;
    std::set<int> const shared = tables::adrbook.search2(str("domain"), domain, str("user"), str(),
                                                         table_max_row_id, 0, false);
    entries.insert(shared.begin(), shared.end());
  }
  return {entries.begin(), entries.end()};
}

// One expansion: a whole file, a pass of a loop or an included parameter.
class expansion {
 public:
  expansion(str const& file, str const& encoding, std::vector<int> const& items,
            std::map<str, str> const& request, int counter, bool address_book_pass, int depth,
            expansion_file& whole)
      : file_(file),
        encoding_(encoding),
        items_(items),
        request_(request),
        counter_(counter),
        address_book_pass_(address_book_pass),
        depth_(depth),
        whole_(whole) {
    current_ = items.empty() ? 0 : items.front();
    // An address-book pass's item is an entry, not an account.
    if (!address_book_pass_) touch_last_call(current_);
  }

  void run(str const& text) {
    str remaining = text;
    for (;;) {
      str prefix, content, rest;
      if (!next_template_tag(remaining, prefix, content, rest)) break;
      if (on_) out_ += prefix;
      remaining = rest;
      evaluate(content, remaining);
    }
    if (on_) out_ += remaining;
  }

  str const& output() const { return out_; }
  std::vector<pnp_secret_span> const& secrets() const { return secrets_; }

 private:
  // The current account; none inside an address-book pass, where the
  // current item is an entry whose id would name another account's row.
  int account() const { return address_book_pass_ ? 0 : current_; }

  void append(str const& value, bool secret) {
    if (secret && !value.empty()) secrets_.push_back({out_.length(), value.length()});
    out_ += value;
  }

  // A nested expansion's text and secrets, without escaping it again.
  void append_nested(expansion const& nested) {
    int const base = out_.length();
    for (pnp_secret_span const& s : nested.secrets()) secrets_.push_back({base + s.offset, s.length});
    out_ += nested.output();
  }

  void log_missing_parameter(str const& name) const {
    int const domain = get_user_domain(account());
    log_line_domain(log_tftp, 7, domain,
                    str_format("PnP parameter %s not found", str::arg_str(name)));
  }

  void evaluate(str const& content, str& remaining) {
    str const keyword = content.word(0, ' ').to_lower();
    std::string_view const k = keyword.view();
    if (k == "if_parm" || k == "ifn_parm") {
      auto it = request_.find(content.word(1, ' '));
      bool const equal = (it == request_.end() ? str() : it->second) == content.word(2, ' ');
      if (equal != (k == "if_parm")) on_ = false;
    } else if (k == "if_gt") {
      str const name = content.word(1, ' ');
      int const row = tables::pnp_parms.find(str("name"), name);
      if (row == 0) {
        log_missing_parameter(name);
        on_ = false;
      } else if (!(tables::pnp_parms.get(row, str("value")).to_int() >
                   content.word(2, ' ').to_int())) {
        on_ = false;
      }
    } else if (k == "if_button" || k == "ifn_button") {
      if (account() == 0) return;
      int const button = find_pnp_button(account(), request_, content.word(1, ' '));
      str const type = tables::buttons.get(button, str("type"));
      str const wanted = content.word(2, ' ');
      if (k == "if_button" ? (type.empty() || type == wanted)
                                 : (!type.empty() && type != wanted))
        on_ = false;
    } else if (k == "fi_parm" || k == "fin_parm" || k == "fi_gt") {
      on_ = true;
    } else if (k == "fi_button" || k == "fin_button") {
      if (account() != 0) on_ = true;
    } else if (k == "use-account") {
      int const n = content.word(1, ' ').to_int();
      int const size = static_cast<int>(items_.size());
      current_ = (n <= 0 || size == 0) ? 0 : items_[(n > size ? size : n) - 1];
    } else if (k == "loop-start") {
      loop(content, remaining, false);
    } else if (k == "adrbook-start") {
      loop(content, remaining, true);
    } else if (k == "parameter") {
      if (on_) include(content.word(1, ' '));
    } else if (k == "lc" || k == "loop-count") {
      if (on_) out_ += str(counter_ + content.word(1, ' ').to_int(), 0);
    } else if (k == "open-curly") {
      if (on_) out_ += '{';
    } else if (k == "close-curly") {
      if (on_) out_ += '}';
    } else if (k == "password-start" || k == "password-end") {
      // Markers only.
    } else if (on_) {
      pnp_tag_call const call{content, keyword, encoding_, items_, request_, account(),
                              address_book_pass_ ? current_ : 0};
      str value;
      bool secret = false;
      if (evaluate_value_tag(call, value, secret) == pnp_tag_outcome::written) append(value, secret);
    }
  }

  void loop(str const& content, str& remaining, bool address_book) {
    str const first_text = content.word(1, ' ');
    str const end_text = content.word(2, ' ');
    int const first = first_text.empty() ? 1 : first_text.to_int();
    int const end = end_text.empty() ? 9999 : end_text.to_int();
    str const body =
        collect_body(remaining, address_book ? "adrbook-end" : "loop-end", remaining);
    // Inside an address-book pass the items are entries, whose own
    // address books do not exist.
    std::vector<int> const list = !address_book ? items_
                                  : address_book_pass_ ? std::vector<int>()
                                                       : address_book_entries(items_);
    int i = 0;
    for (; i < static_cast<int>(list.size()) && i + first < end; i++) {
      if (!on_) continue;
      std::vector<int> const one{list[i]};
      expansion pass(file_, encoding_, one, request_, i + first,
                     address_book || address_book_pass_, depth_, whole_);
      pass.run(body);
      append_nested(pass);
    }
    counter_ = i;
  }

  void include(str const& name) {
    int const row = tables::pnp_parms.find(str("name"), name);
    if (row == 0) {
      log_missing_parameter(name);
      return;
    }
    if (depth_ >= pnp_parameter_depth_limit) {
      if (!whole_.depth_logged) {
        whole_.depth_logged = true;
        log_line_domain(log_tftp, 5, get_user_domain(account()),
                        str_format("PnP parameter %s: inclusion too deep", str::arg_str(name)));
      }
      return;
    }
    expansion nested(file_, encoding_, items_, request_, 0, address_book_pass_, depth_ + 1,
                     whole_);
    nested.run(tables::pnp_parms.get(row, str("value")));
    append_nested(nested);
  }

  str const& file_;
  str const& encoding_;
  std::vector<int> const& items_;
  std::map<str, str> const& request_;
  int counter_;
  bool address_book_pass_;
  int depth_;
  expansion_file& whole_;
  int current_ = 0;
  bool on_ = true;
  str out_;
  std::vector<pnp_secret_span> secrets_;
};

}  // namespace

bool next_template_tag(str const& text, str& prefix, str& content, str& rest) {
  std::string_view const v = text.view();
  int open = -1;
  for (int i = 0; i < static_cast<int>(v.size()); i++) {
    if (v[i] == '{') {
      open = i;
    } else if (v[i] == '}' && open >= 0) {
      int from = open + 1;
      int to = i;
      while (from < to && is_tag_blank(v[from])) from++;
      while (to > from && is_tag_blank(v[to - 1])) to--;
      prefix = text.leftstr(open);
      content = text.midstr(from, to - from);
      rest = text.midstr(i + 1);
      return true;
    }
  }
  return false;
}

str escape_pnp_value(str const& value, str const& encoding) {
  return encoding == "xml" ? xml_escape(value) : value;
}

str expand_map_variables(str const& text, std::map<str, str> const& values) {
  str out;
  str remaining = text;
  for (;;) {
    str prefix, content, rest;
    if (!next_template_tag(remaining, prefix, content, rest)) break;
    out += prefix;
    auto it = values.find(content.to_lower());
    if (it != values.end()) out += it->second;
    remaining = rest;
  }
  return out + remaining;
}

str expand_pnp_template(str const& text, str const& file, str const& encoding,
                        std::vector<int> const& items, std::map<str, str> const& request,
                        int counter, std::vector<pnp_secret_span>* secrets) {
  if (pnp_entries().count(file) == 0) return str();
  expansion_file whole;
  expansion top(file, encoding, items, request, counter, false, 0, whole);
  top.run(text);
  if (secrets) *secrets = top.secrets();
  return top.output();
}

str mask_pnp_secrets(str const& text, std::vector<pnp_secret_span> const& secrets) {
  str out;
  int at = 0;
  for (pnp_secret_span const& s : secrets) {
    // Spans are ascending; one that a cut text ends inside is masked up to
    // the cut.
    if (s.offset < at || s.offset >= text.length()) continue;
    out += text.midstr(at, s.offset - at);
    out += "****";
    at = std::min(s.offset + s.length, text.length());
  }
  return out + text.midstr(at);
}

}  // namespace vantrel
