// The plug-and-play template engine: see template_engine.h.
#include "provisioning/template_engine.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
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

// One tag of a text: the brace positions and the trimmed content's range.
struct tag_place {
  size_t open = 0;
  size_t close = 0;
  size_t from = 0;
  size_t to = 0;
};

// The first tag at or after `at`: the innermost pair, leftmost.
bool find_tag(std::string_view text, size_t at, tag_place& tag) {
  size_t open = std::string_view::npos;
  for (size_t i = at; i < text.size(); i++) {
    if (text[i] == '{') {
      open = i;
    } else if (text[i] == '}' && open != std::string_view::npos) {
      size_t from = open + 1;
      size_t to = i;
      while (from < to && is_tag_blank(text[from])) from++;
      while (to > from && is_tag_blank(text[to - 1])) to--;
      tag = {open, i, from, to};
      return true;
    }
  }
  return false;
}

void append_view(str& out, std::string_view piece) {
  if (!piece.empty()) out.append(piece.data(), static_cast<int>(piece.size()));
}

// The body of a loop: the text from `at` (after the opening tag) up to the
// closing tag `end` (each tag re-written as "{content}"); `at` moves past
// the closing tag. Without one the body runs to the end of the last tag and
// `at` stays after it.
str collect_body(std::string_view text, std::string_view end, size_t& at) {
  str body;
  tag_place tag;
  while (find_tag(text, at, tag)) {
    append_view(body, text.substr(at, tag.open - at));
    at = tag.close + 1;
    std::string_view const content = text.substr(tag.from, tag.to - tag.from);
    if (content == end) return body;
    body += '{';
    append_view(body, content);
    body += '}';
  }
  return body;
}

// The tags the engine handles itself (the value tags are the rest).
enum class engine_tag {
  none,
  if_parm,
  ifn_parm,
  if_gt,
  if_button,
  ifn_button,
  fi,         // fi_parm, fin_parm, fi_gt
  fi_button,  // fi_button, fin_button
  use_account,
  loop_start,
  adrbook_start,
  parameter,
  lc,  // lc, loop-count
  open_curly,
  close_curly,
  marker,  // password-start, password-end
};

struct engine_keyword {
  std::string_view name;
  engine_tag tag;
};

// Sorted by name for the binary search.
constexpr engine_keyword engine_keywords[] = {
    {"adrbook-start", engine_tag::adrbook_start},
    {"close-curly", engine_tag::close_curly},
    {"fi_button", engine_tag::fi_button},
    {"fi_gt", engine_tag::fi},
    {"fi_parm", engine_tag::fi},
    {"fin_button", engine_tag::fi_button},
    {"fin_parm", engine_tag::fi},
    {"if_button", engine_tag::if_button},
    {"if_gt", engine_tag::if_gt},
    {"if_parm", engine_tag::if_parm},
    {"ifn_button", engine_tag::ifn_button},
    {"ifn_parm", engine_tag::ifn_parm},
    {"lc", engine_tag::lc},
    {"loop-count", engine_tag::lc},
    {"loop-start", engine_tag::loop_start},
    {"open-curly", engine_tag::open_curly},
    {"parameter", engine_tag::parameter},
    {"password-end", engine_tag::marker},
    {"password-start", engine_tag::marker},
    {"use-account", engine_tag::use_account},
};

constexpr bool sorted_keywords() {
  for (size_t i = 1; i < std::size(engine_keywords); i++) {
    if (!(engine_keywords[i - 1].name < engine_keywords[i].name)) return false;
  }
  return true;
}
static_assert(sorted_keywords(), "engine_keywords must be sorted by name");

engine_tag engine_tag_of(std::string_view keyword) {
  auto it = std::lower_bound(
      std::begin(engine_keywords), std::end(engine_keywords), keyword,
      [](engine_keyword const& k, std::string_view name) { return k.name < name; });
  return it != std::end(engine_keywords) && it->name == keyword ? it->tag : engine_tag::none;
}

// Word 0 of a tag's content in lower case (words end at a blank, CR or LF).
std::string keyword_of(std::string_view content) {
  std::string keyword;
  for (char c : content) {
    if (c == ' ' || c == '\r' || c == '\n') break;
    keyword += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return keyword;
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
    std::string_view const v = text.view();
    size_t at = 0;
    tag_place tag;
    while (find_tag(v, at, tag)) {
      if (on_) append_view(out_, v.substr(at, tag.open - at));
      at = tag.close + 1;
      evaluate(text.midstr(static_cast<int>(tag.from), static_cast<int>(tag.to - tag.from)), v, at);
    }
    if (on_) append_view(out_, v.substr(at));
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

  // One tag; a loop moves `at` past its closing tag in `text`.
  void evaluate(str const& content, std::string_view text, size_t& at) {
    std::string const keyword = keyword_of(content.view());
    switch (engine_tag_of(keyword)) {
      case engine_tag::if_parm:
      case engine_tag::ifn_parm: {
        auto it = request_.find(content.word(1, ' '));
        bool const equal = (it == request_.end() ? str() : it->second) == content.word(2, ' ');
        if (equal != (keyword == "if_parm")) on_ = false;
        break;
      }
      case engine_tag::if_gt: {
        str const name = content.word(1, ' ');
        int const row = tables::pnp_parms.find(str("name"), name);
        if (row == 0) {
          log_missing_parameter(name);
          on_ = false;
        } else if (!(tables::pnp_parms.get(row, str("value")).to_int() >
                     content.word(2, ' ').to_int())) {
          on_ = false;
        }
        break;
      }
      case engine_tag::if_button:
      case engine_tag::ifn_button: {
        if (account() == 0) break;
        int const button = find_pnp_button(account(), request_, content.word(1, ' '));
        str const type = tables::buttons.get(button, str("type"));
        str const wanted = content.word(2, ' ');
        if (keyword == "if_button" ? (type.empty() || type == wanted)
                                   : (!type.empty() && type != wanted))
          on_ = false;
        break;
      }
      case engine_tag::fi:
        on_ = true;
        break;
      case engine_tag::fi_button:
        if (account() != 0) on_ = true;
        break;
      case engine_tag::use_account: {
        int const n = content.word(1, ' ').to_int();
        int const size = static_cast<int>(items_.size());
        current_ = (n <= 0 || size == 0) ? 0 : items_[(n > size ? size : n) - 1];
        break;
      }
      case engine_tag::loop_start:
        loop(content, text, at, false);
        break;
      case engine_tag::adrbook_start:
        loop(content, text, at, true);
        break;
      case engine_tag::parameter:
        if (on_) include(content.word(1, ' '));
        break;
      case engine_tag::lc:
        if (on_) out_ += str(counter_ + content.word(1, ' ').to_int(), 0);
        break;
      case engine_tag::open_curly:
        if (on_) out_ += '{';
        break;
      case engine_tag::close_curly:
        if (on_) out_ += '}';
        break;
      case engine_tag::marker:
        break;
      case engine_tag::none: {
        if (!on_) break;
        pnp_tag_call const call{content, keyword, encoding_, items_, request_, account(),
                                address_book_pass_ ? current_ : 0};
        str value;
        bool secret = false;
        if (evaluate_value_tag(call, value, secret) == pnp_tag_outcome::written)
          append(value, secret);
        break;
      }
    }
  }

  void loop(str const& content, std::string_view text, size_t& at, bool address_book) {
    str const first_text = content.word(1, ' ');
    str const end_text = content.word(2, ' ');
    int const first = first_text.empty() ? 1 : first_text.to_int();
    int const end = end_text.empty() ? 9999 : end_text.to_int();
    str const body = collect_body(text, address_book ? "adrbook-end" : "loop-end", at);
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
  tag_place tag;
  if (!find_tag(text.view(), 0, tag)) return false;
  prefix = text.leftstr(static_cast<int>(tag.open));
  content = text.midstr(static_cast<int>(tag.from), static_cast<int>(tag.to - tag.from));
  rest = text.midstr(static_cast<int>(tag.close + 1));
  return true;
}

str escape_pnp_value(str const& value, str const& encoding) {
  return encoding == "xml" ? xml_escape(value) : value;
}

str expand_map_variables(str const& text, std::map<str, str> const& values) {
  std::string_view const v = text.view();
  str out;
  size_t at = 0;
  tag_place tag;
  while (find_tag(v, at, tag)) {
    append_view(out, v.substr(at, tag.open - at));
    auto it = values.find(text.midstr(static_cast<int>(tag.from), static_cast<int>(tag.to - tag.from)).to_lower());
    if (it != values.end()) out += it->second;
    at = tag.close + 1;
  }
  append_view(out, v.substr(at));
  return out;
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
