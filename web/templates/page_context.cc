// The place of a template tag in its page (HTML tokenization, simplified
// to what templates hold: WHATWG HTML §13.2.5) and the writer of a value
// for each place.
#include "web/templates/page_context.h"

#include "foundation/json_escape.h"
#include "foundation/text_helpers.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_raw_text_element(std::string const& name) { return name == "script" || name == "style"; }

bool is_rcdata_element(std::string const& name) { return name == "textarea" || name == "title"; }

// Every byte but letters and digits as a character reference: a value that
// stands in a tag outside quotes can then neither end it nor add to it.
str referenced(str const& value) {
  str out;
  for (int i = 0; i < value.length(); i++) {
    unsigned char const c = static_cast<unsigned char>(value[i]);
    if (is_letter(static_cast<char>(c)) || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += html_char_ref(c);
    }
  }
  return out;
}

// The value as the command asks for it, before the place's own writer.
str as_asked(value_escape escape, str const& value) {
  switch (escape) {
    case value_escape::raw: return value;
    case value_escape::text: return html_escape(value);
    case value_escape::attribute: return html_attr_escape(value);
    case value_escape::url: return url_encode(value);
    case value_escape::xml: return xml_escape(value);
    case value_escape::json: return page_json_string(value);
  }
  return value;
}

}  // namespace

char const* page_context_name(page_context context) {
  switch (context) {
    case page_context::plain: return "plain text";
    case page_context::html_text: return "text";
    case page_context::rcdata: return "text area";
    case page_context::tag: return "tag";
    case page_context::attribute: return "attribute";
    case page_context::event_attribute: return "event attribute";
    case page_context::script: return "script";
    case page_context::xml: return "XML";
  }
  return "unknown";
}

char const* value_escape_name(value_escape escape) {
  switch (escape) {
    case value_escape::raw: return "var";
    case value_escape::text: return "varh";
    case value_escape::attribute: return "varv";
    case value_escape::url: return "varu";
    case value_escape::xml: return "varx";
    case value_escape::json: return "varj";
  }
  return "unknown";
}

page_context page_context_of_file(str const& file) {
  str const ending = file.word(1, '.');
  if (ending == "htm" || ending == "html") return page_context::html_text;
  if (ending == "xml") return page_context::xml;
  if (file.length() >= 3 && file.rightstr(3) == ".js") return page_context::script;
  return page_context::plain;
}

page_context_tracker::page_context_tracker(page_context start) : start_(start) {
  switch (start) {
    case page_context::plain: state_ = state::plain; break;
    case page_context::xml: state_ = state::xml; break;
    case page_context::script:
    case page_context::event_attribute:
      state_ = state::raw_text;
      tag_ = "script";
      break;
    case page_context::rcdata:
      state_ = state::rcdata_text;
      tag_ = "textarea";
      break;
    case page_context::tag: state_ = state::in_tag; break;
    case page_context::attribute: state_ = state::quoted_double; break;
    case page_context::html_text: state_ = state::text; break;
  }
}

void page_context_tracker::end_of_tag() {
  if (!end_tag_ && is_raw_text_element(tag_)) {
    state_ = state::raw_text;
  } else if (!end_tag_ && is_rcdata_element(tag_)) {
    state_ = state::rcdata_text;
  } else {
    state_ = state::text;
  }
  tail_.clear();
}

// Script, style, textarea and title text ends only at "</" and its own
// element's name.
void page_context_tracker::raw_text_char(char c) {
  tail_ += lower(c);
  size_t const need = tag_.size() + 2;
  if (tail_.size() > need + 1) tail_.erase(0, tail_.size() - need - 1);
  // "</name" followed by a blank, "/" or ">" ends the text.
  if (tail_.size() == need + 1 && tail_.compare(0, 2, "</") == 0 &&
      tail_.compare(2, tag_.size(), tag_) == 0) {
    char const after = tail_.back();
    if (is_blank(after) || after == '/' || after == '>') {
      end_tag_ = true;
      tail_.clear();
      if (after == '>') {
        end_of_tag();
      } else {
        state_ = state::in_tag;
      }
    }
  }
}

void page_context_tracker::feed(std::string_view text) {
  for (char const c : text) {
    switch (state_) {
      case state::plain:
      case state::xml: return;
      case state::text:
        if (c == '<') state_ = state::less_than;
        break;
      case state::less_than:
        if (is_letter(c) || c == '/') {
          end_tag_ = c == '/';
          tag_.clear();
          if (!end_tag_) tag_ += lower(c);
          state_ = state::tag_name;
        } else if (c == '!') {
          state_ = state::bang;
        } else if (c == '?') {
          end_tag_ = true;
          tag_.clear();
          state_ = state::in_tag;
        } else {
          state_ = c == '<' ? state::less_than : state::text;
        }
        break;
      case state::bang:
        state_ = c == '-' ? state::bang_dash : state::in_tag;
        end_tag_ = true;  // a declaration opens no element
        tag_.clear();
        break;
      case state::bang_dash:
        if (c == '-') {
          state_ = state::comment;
          dashes_ = 0;
        } else {
          state_ = state::in_tag;
        }
        break;
      case state::comment:
        if (c == '-') {
          dashes_++;
        } else {
          if (c == '>' && dashes_ >= 2) state_ = state::text;
          dashes_ = 0;
        }
        break;
      case state::tag_name:
        if (is_blank(c) || c == '/') {
          state_ = state::in_tag;
        } else if (c == '>') {
          end_of_tag();
        } else {
          tag_ += lower(c);
        }
        break;
      case state::in_tag:
        if (c == '>') {
          end_of_tag();
        } else if (!is_blank(c) && c != '/') {
          attribute_.assign(1, lower(c));
          state_ = state::attribute_name;
        }
        break;
      case state::attribute_name:
        if (c == '=') {
          state_ = state::before_value;
        } else if (is_blank(c) || c == '/') {
          state_ = state::after_name;
        } else if (c == '>') {
          end_of_tag();
        } else {
          attribute_ += lower(c);
        }
        break;
      case state::after_name:
        if (c == '=') {
          state_ = state::before_value;
        } else if (c == '>') {
          end_of_tag();
        } else if (!is_blank(c) && c != '/') {
          attribute_.assign(1, lower(c));
          state_ = state::attribute_name;
        }
        break;
      case state::before_value:
        if (c == '"') {
          state_ = state::quoted_double;
        } else if (c == '\'') {
          state_ = state::quoted_single;
        } else if (c == '>') {
          end_of_tag();
        } else if (!is_blank(c)) {
          state_ = state::unquoted;
        }
        break;
      case state::quoted_double:
        if (c == '"') state_ = state::in_tag;
        break;
      case state::quoted_single:
        if (c == '\'') state_ = state::in_tag;
        break;
      case state::unquoted:
        if (is_blank(c)) {
          state_ = state::in_tag;
        } else if (c == '>') {
          end_of_tag();
        }
        break;
      case state::raw_text:
      case state::rcdata_text: raw_text_char(c); break;
    }
  }
}

page_context page_context_tracker::context() const {
  switch (state_) {
    case state::plain: return page_context::plain;
    case state::xml: return page_context::xml;
    case state::text:
    case state::comment: return page_context::html_text;
    case state::raw_text:
      // A template that began inside an event attribute stays there.
      return start_ == page_context::event_attribute ? page_context::event_attribute
                                                     : page_context::script;
    case state::rcdata_text: return page_context::rcdata;
    case state::quoted_double:
    case state::quoted_single:
      if (start_ == page_context::attribute && attribute_.empty()) return page_context::attribute;
      return attribute_.rfind("on", 0) == 0 || attribute_ == "style"
                 ? page_context::event_attribute
                 : page_context::attribute;
    case state::less_than:
    case state::bang:
    case state::bang_dash:
    case state::tag_name:
    case state::in_tag:
    case state::attribute_name:
    case state::after_name:
    case state::before_value:
    case state::unquoted: return page_context::tag;
  }
  return page_context::tag;
}

str page_json_string(str const& value) {
  str const inner = json_escape(value);
  str out("\"");
  for (int i = 0; i < inner.length(); i++) {
    switch (inner[i]) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case '\'': out += "\\u0027"; break;
      default: out += inner[i];
    }
  }
  out += '"';
  return out;
}

str page_value_writer(page_context context, value_escape escape, str const& value) {
  switch (context) {
    case page_context::plain: return as_asked(escape, value);
    case page_context::html_text:
      // Markup from a raw command is written as text.
      return escape == value_escape::raw ? html_attr_escape(value) : as_asked(escape, value);
    case page_context::rcdata:
      // No "<br>" tags in a text area: they would show as typed.
      return escape == value_escape::text || escape == value_escape::raw ? html_attr_escape(value)
                                                                         : as_asked(escape, value);
    case page_context::attribute:
      if (escape == value_escape::url || escape == value_escape::xml) return as_asked(escape, value);
      if (escape == value_escape::json) return html_attr_escape(page_json_string(value));
      return html_attr_escape(value);
    case page_context::event_attribute:
      // Script text inside an attribute: a script string, then the
      // attribute's references.
      if (escape == value_escape::json) return html_attr_escape(page_json_string(value));
      if (escape == value_escape::url) return url_encode(value);
      return html_attr_escape(js_escape(value));
    case page_context::script:
      if (escape == value_escape::json) return page_json_string(value);
      if (escape == value_escape::url) return url_encode(value);
      return js_escape(value);
    case page_context::xml:
      if (escape == value_escape::json) return xml_escape(page_json_string(value));
      if (escape == value_escape::url) return url_encode(value);
      return xml_escape(value);
    case page_context::tag:
      return referenced(escape == value_escape::url || escape == value_escape::json
                            ? as_asked(escape, value)
                            : value);
  }
  return html_attr_escape(value);
}

bool value_escape_fits(page_context context, value_escape escape) {
  switch (context) {
    case page_context::plain: return true;
    case page_context::html_text: return escape == value_escape::text;
    case page_context::rcdata: return escape == value_escape::attribute;
    case page_context::attribute:
      return escape == value_escape::attribute || escape == value_escape::url;
    case page_context::event_attribute:
    case page_context::script: return escape == value_escape::json;
    case page_context::xml: return escape == value_escape::xml;
    case page_context::tag: return false;
  }
  return false;
}

}  // namespace vantrel
