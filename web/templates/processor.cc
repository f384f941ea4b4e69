// The template processor: tags, comment wrapping, attribute drops,
// translations with page variables and edit mode, loops, and the nesting
// bound of included files.
#include "web/templates/processor.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "web/server/dictionary.h"
#include "web/templates/commands.h"
#include "web/templates/loops.h"
#include "web/templates/page_context.h"

namespace vantrel {

namespace {

// Guarded by ctrl_run_mutex: the depth of the expansion under way, the
// files and bytes this request included, and whether it already logged a
// refused include.
int nesting_depth = 0;
int includes_done = 0;
long included_bytes = 0;
bool too_deep_logged = false;
bool too_often_logged = false;
// The place of the command or loop being run (what its values are written
// for, and where the templates it expands begin); plain outside a pass.
page_context running_context = page_context::plain;

constexpr std::string_view command_open = "{ssi";
constexpr std::string_view translation_open = "{lng";
constexpr std::string_view loop_open = "{loop start";
constexpr std::string_view loop_close = "{loop end";
constexpr std::string_view comment_open = "<!--";
constexpr std::string_view comment_close = "-->";
// "{ssi" or "{lng" and the one byte after it, whatever it is.
constexpr int tag_head = 5;

bool output_on(http_request const& request) { return request.skip_level == 0; }

bool tag_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text of a tag between its head and its closing brace, trimmed of
// blanks, tabs, CR and LF.
str tag_text(str const& text, size_t from, size_t close) {
  std::string_view const view = text.view();
  while (from < close && tag_blank(view[from])) from++;
  while (close > from && tag_blank(view[close - 1])) close--;
  if (close <= from) return str();
  return text.midstr(static_cast<int>(from), static_cast<int>(close - from));
}

// "</" as "<\/" throughout.
str without_end_tags(str const& text) {
  std::string out;
  std::string_view const view = text.view();
  for (size_t i = 0; i < view.size(); i++) {
    out += view[i];
    if (view[i] == '<' && i + 1 < view.size() && view[i + 1] == '/') out += '\\';
  }
  return str(std::string_view(out));
}

str page_variable(session const& s, char const* name) {
  auto const it = s.variables.find(str(name));
  return it == s.variables.end() ? str() : it->second;
}

// The pass over one template. `copied` is where the text not yet copied
// begins; plain text is copied in one slice when the next tag (or the end)
// is reached, which is the same as copying it brace by brace, since only
// tags change whether output is on.
class template_pass {
 public:
  template_pass(http_request& request, str const& text, str const& file, page_context start)
      : request_(request), text_(text), view_(text.view()), file_(file), tracker_(start) {}

  void run() {
    size_t scan = 0;
    for (;;) {
      if (request_.status != 200) return;
      size_t const brace = view_.find('{', scan);
      if (brace == std::string_view::npos) break;
      std::string_view const at = view_.substr(brace);
      size_t next = 0;
      if (at.starts_with(command_open)) {
        next = command_tag(brace);
      } else if (at.starts_with(translation_open)) {
        next = translation_tag(brace);
      } else if (at.starts_with(loop_open)) {
        next = loop(brace);
      } else {
        scan = brace + 1;
        continue;
      }
      if (next == std::string_view::npos) {
        copy_to(view_.size());  // an unclosed tag: the rest as it stands
        return;
      }
      copied_ = next;
      followed_ = next;  // a tag's own text is no part of the page
      scan = next;
    }
    copy_to(view_.size());
  }

 private:
  // Copies the text from `copied_` up to `end` when output is on.
  void copy_to(size_t end) {
    if (end > copied_ && output_on(request_)) {
      request_.body_parts.push_back(
          text_.midstr(static_cast<int>(copied_), static_cast<int>(end - copied_)));
    }
    copied_ = end;
  }

  // What a command wrote into a script element (a JSON list, say) cannot
  // end it: "</" becomes "<\/", which means the same inside a script's
  // strings and JSON.
  void keep_script_open(size_t pieces_before) {
    auto it = request_.body_parts.begin();
    std::advance(it, std::min(pieces_before, request_.body_parts.size()));
    for (; it != request_.body_parts.end(); ++it) {
      if (it->find(str("</")) >= 0) *it = without_end_tags(*it);
    }
  }

  // Follows the template's text up to `end` (whether output is on or not:
  // the place of a tag is the template's, not the request's).
  void follow_to(size_t end) {
    if (end > followed_) tracker_.feed(view_.substr(followed_, end - followed_));
    if (end > followed_) followed_ = end;
  }

  // Each tag handler returns where the text goes on, or npos when the tag
  // is unclosed (nothing copied yet).
  size_t command_tag(size_t brace) {
    size_t const close = view_.find('}', brace);
    if (close == std::string_view::npos) return close;
    // A tag wrapped in "<!--", with blanks between, loses the comment marks.
    size_t start = brace;
    while (start > copied_ && view_[start - 1] == ' ') start--;
    bool const wrapped =
        start >= copied_ + comment_open.size() &&
        view_.substr(start - comment_open.size(), comment_open.size()) == comment_open;
    copy_to(wrapped ? start - comment_open.size() : brace);
    follow_to(wrapped ? start - comment_open.size() : brace);
    running_context = tracker_.context();
    str const command = tag_text(text_, brace + tag_head, close);
    bool const in_script = running_context == page_context::script;
    size_t const pieces_before = request_.body_parts.size();
    int const result = template_command_resolver(request_, command, file_);
    if (in_script) keep_script_open(pieces_before);
    size_t after = close + 1;
    if (result == 1) {
      if (after < view_.size() && view_[after] == '"') after++;
      cut_to_last_blank(request_.body_parts);
    }
    size_t blanks = after;
    while (blanks < view_.size() && view_[blanks] == ' ') blanks++;
    if (view_.substr(blanks).starts_with(comment_close)) return blanks + comment_close.size();
    return after;
  }

  size_t translation_tag(size_t brace) {
    size_t const close = view_.find('}', brace);
    if (close == std::string_view::npos) return close;
    follow_to(brace);
    if (!output_on(request_)) return close + 1;  // no lookup while hidden
    copy_to(brace);
    translate(tag_text(text_, brace + tag_head, close));
    return close + 1;
  }

  void translate(str key) {
    bool const json_item = key.length() > 0 && key[0] == '*';
    if (json_item) key = key.midstr(1);
    bool const quoted_item = json_item || (key.length() > 0 && key[0] == '$');
    if (key.length() > 0 && key[0] == '$') key = key.midstr(1);
    session& s = get_session(request_);
    str const text =
        substitute_page_variables(s, translate_for_session(request_.session_id, file_, key));
    str const shown = json_item ? str_format("%j", str::arg_str(text)) : text;
    if (page_variable(s, "editmode") != "true") {
      append(shown);
    } else if (quoted_item) {
      append(str_format("%s (%s)", str::arg_str(shown), str::arg_str(key)));
      note_quoted_item(s, key, text);
    } else {
      append(str_format(
          "<b style=\"font-weight:normal;\" id=\"lng-%s\">%s</b> <a href=\"javascript:void(0)\" "
          "style=\"font-size:xx-small; vertical-align:top; color:grey;\" "
          "onclick=\"jedit('lng-%s', '%s');\">Edit</a>",
          str::arg_str(html_attr_escape(key)), str::arg_str(text), str::arg_str(js_escape(key)),
          str::arg_str(js_escape(file_))));
    }
  }

  // Edit mode lists every quoted item of the page in "quoteditems".
  void note_quoted_item(session& s, str const& key, str const& text) {
    str item_file = file_;
    str id = key;
    str const after_hash = key.word(1, '#');
    if (!after_hash.empty()) {
      item_file = key.word(0, '#');
      id = after_hash;
    }
    str& list = s.variables[str("quoteditems")];
    if (!list.empty()) list += ',';
    list += str_format("{\"id\":%j,\"text\":%j,\"file\":%j}", str::arg_str(id), str::arg_str(text),
                       str::arg_str(item_file));
  }

  size_t loop(size_t brace) {
    size_t const close = view_.find('}', brace);
    if (close == std::string_view::npos) return close;
    size_t const end_tag = view_.find(loop_close, close + 1);
    if (end_tag == std::string_view::npos) return end_tag;
    size_t const end_close = view_.find('}', end_tag + loop_close.size());
    if (end_close == std::string_view::npos) return end_close;
    copy_to(brace);
    follow_to(brace);
    running_context = tracker_.context();
    str const type = tag_text(text_, brace + loop_open.size(), close);
    str const body =
        text_.midstr(static_cast<int>(close + 1), static_cast<int>(end_tag - close - 1));
    {
      template_nesting const level(request_, type, false);
      handle_template_loop(request_, type, body, file_);
    }
    return end_close + 1;
  }

  void append(str const& piece) {
    if (!piece.empty()) request_.body_parts.push_back(piece);
  }

  http_request& request_;
  str const& text_;
  std::string_view const view_;
  str const& file_;
  size_t copied_ = 0;
  page_context_tracker tracker_;
  size_t followed_ = 0;  // where the tracker stands in the text
};

}  // namespace

int (*template_command_resolver)(http_request& request, str const& command,
                                 str const& file) = handle_ssi;

void expand_template(http_request& request, str text, str const& file) {
  if (nesting_depth == 0) {  // the page served begins
    includes_done = 0;
    included_bytes = 0;
    too_deep_logged = false;
    too_often_logged = false;
  }
  // A page begins in the place its kind gives; an included file or a loop
  // body in the place of the tag that expands it.
  bool const page = nesting_depth == 0;
  page_context const outer = running_context;
  template_pass(request, text, file, page ? page_context_of_file(file) : outer).run();
  running_context = page ? page_context::plain : outer;
}

page_context template_value_context() { return running_context; }

template_nesting::template_nesting(http_request& request, str const& name, bool include) {
  if (include && nesting_depth >= max_template_depth) {
    if (!too_deep_logged) {
      too_deep_logged = true;
      log_line_domain(log_webserver, 2, request.domain,
                      str_format("Template %s included too deeply", str::arg_str(name)));
    }
    return;
  }
  nesting_depth++;
  entered_ = true;
}

template_nesting::~template_nesting() {
  if (entered_) nesting_depth--;
}

bool template_include_allowed(http_request& request, str const& name, int bytes) {
  if (includes_done >= max_template_includes || included_bytes + bytes > max_included_bytes) {
    if (!too_often_logged) {
      too_often_logged = true;
      log_line_domain(log_webserver, 2, request.domain,
                      str_format("Template %s included too often", str::arg_str(name)));
    }
    return false;
  }
  includes_done++;
  included_bytes += bytes;
  return true;
}

int template_depth() { return nesting_depth; }

str substitute_page_variables(session& s, str text) {
  for (int replaced = 0; replaced < max_variable_replacements; replaced++) {
    std::string_view const view = text.view();
    size_t const open = view.find('{');
    size_t const close = view.find('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) break;
    str const name = text.midstr(static_cast<int>(open + 1), static_cast<int>(close - open - 1))
                         .trim(str_whitespace);
    str const value = html_attr_escape(s.variables[name]);
    text = text.leftstr(static_cast<int>(open)) + value + text.midstr(static_cast<int>(close + 1));
  }
  return text;
}

void cut_to_last_blank(std::list<str>& parts) {
  while (!parts.empty()) {
    str& last = parts.back();
    int const blank = last.rfind(str_blank);
    if (blank >= 0) {
      last = last.leftstr(blank);
      if (last.empty()) parts.pop_back();
      return;
    }
    parts.pop_back();
  }
}

}  // namespace vantrel
