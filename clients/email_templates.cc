// The e-mail template engine.
#include "clients/email_templates.h"

#include <string_view>
#include <vector>

#include "admin/directory/account_types.h"
#include "admin/neighbours.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/statistics.h"
#include "web/server/dictionary.h"
#include "web/server/file_store.h"

namespace vantrel {

namespace {

// Included files may include others; a file that includes itself stops
// here instead of recursing without end.
constexpr int template_nesting_limit = 8;

str const* variable_of(template_variables const& variables, str const& name) {
  auto const it = variables.find(name);
  return it == variables.end() ? nullptr : &it->second;
}

// Words end at a blank, CR or LF; runs count as one.
std::vector<str> tag_words(str const& text) {
  std::vector<str> words;
  int const n = text.length();
  int i = 0;
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')) i++;
    int const start = i;
    while (i < n && text[i] != ' ' && text[i] != '\r' && text[i] != '\n') i++;
    if (i > start) words.push_back(text.midstr(start, i - start));
  }
  return words;
}

str first_word(str const& text) { return text.trim(str_whitespace).word(0, ' '); }

str after_first_word(str const& text) {
  str const trimmed = text.trim(str_whitespace);
  int const blank = trimmed.find(str(" "));
  return blank < 0 ? str() : trimmed.midstr(blank + 1);
}

void add_image(template_variables& variables, str const& name) {
  str& images = variables["images"];
  if (!images.empty()) images += ' ';
  images += name;
}

// The address-book link of `c2d`: the account's own names and number, each
// URL-encoded. A relative click-to-dial link has no base to put in front.
str address_book_link(str const& link, int account) {
  str scheme, host, path;
  split_url(link, scheme, host, path);
  str const base = scheme.empty() ? str() : url_base(link) + "/";
  int const alias = tables::users.get(account, "alias").to_int();
  return str_format("%susr_adrbook.htm?first=%s&last=%s&number=%s&speed=&cmc=&addadrbook=Create",
                    str::arg_str(base),
                    str::arg_str(url_encode(get_extension_value(account, "first_name"))),
                    str::arg_str(url_encode(get_extension_value(account, "display_name"))),
                    str::arg_str(url_encode(tables::user_alias.get(alias, "name"))));
}

str click_to_dial(std::vector<str> const& args, template_variables& variables) {
  str const* value = args.size() > 1 ? variable_of(variables, args[1]) : nullptr;
  str const* user = variable_of(variables, "user");
  if (!value || !user || user->to_int() == 0) return str();
  int const account = user->to_int();
  str const link = call_hook(admin_group_hook, &admin_group_hooks::click_to_dial_link, account,
                             *value);
  str const image = args.size() > 2 ? args[2] : str();
  str const book_image = args.size() > 3 ? args[3] : str();
  str out;
  if (image.empty()) {
    out = str_format("<a href=\"%s\">%s</a>", str::arg_str(html_attr_escape(link)),
                     str::arg_str(html_escape(*value)));
  } else {
    add_image(variables, image);
    out = str_format("<a href=\"%s\"><img src=\"cid:%s\"></a>",
                     str::arg_str(html_attr_escape(link)), str::arg_str(html_attr_escape(image)));
  }
  if (!book_image.empty()) {
    add_image(variables, book_image);
    out += str_format("<a href=\"%s\"><img src=\"cid:%s\"></a>",
                      str::arg_str(html_attr_escape(address_book_link(link, account))),
                      str::arg_str(html_attr_escape(book_image)));
  }
  return out;
}

str enum_text(std::vector<str> const& args, template_variables const& variables) {
  str const* value = args.size() > 1 ? variable_of(variables, args[1]) : nullptr;
  if (!value) return str();
  for (size_t i = 2; i < args.size(); i++) {
    str const& choice = args[i];
    int const eq = choice.find(str("="));
    str const choice_value = eq < 0 ? choice : choice.leftstr(eq);
    str const text = eq < 0 ? str() : choice.midstr(eq + 1);
    if (choice_value.equal_nocase(*value)) return decode_query_lines(text);
  }
  return str();
}

str oem_text(str const& which) {
  if (which == "copyright") return ctrl_read_registry(setting::app_footer);
  if (which == "login") return ctrl_read_registry(setting::app_login_text);
  if (which == "web") return ctrl_read_registry(setting::app_link);
  if (which == "help") return ctrl_read_registry(setting::app_help);
  return str();
}

str render_part(str const& text, template_variables& variables, str const& page,
                email_headers& headers, int& skip_depth, int nesting);

str run_command(str const& command, template_variables& variables, str const& page,
                str const& language, str& target, email_headers& headers, int& skip_depth,
                int nesting) {
  std::vector<str> const args = tag_words(command);
  if (args.empty()) return str();
  str const& name = args[0];
  if (name == "start" || name == "stop") {
    str const wanted = args.size() > 2 ? args[2] : str();
    str const* value = args.size() > 1 ? variable_of(variables, args[1]) : nullptr;
    if (!value || *value != wanted) skip_depth += name == "start" ? 1 : -1;
    return str();
  }
  if (skip_depth != 0) return str();
  str const arg = args.size() > 1 ? args[1] : str();
  if (name == "li") return translate(page, arg, language);
  if (name == "file") {
    if (nesting >= template_nesting_limit) {
      log_line(log_email, 4,
               str_format("E-mail template %s: files included too deep", str::arg_str(page)));
      return str();
    }
    str const included = web_pages::get_file(arg);
    if (included.empty()) return str();
    return render_part(included, variables, arg, headers, skip_depth, nesting + 1);
  }
  if (name == "variable") {
    str const* value = variable_of(variables, arg);
    return value ? *value : str();
  }
  if (name == "htmvar") {
    str const* value = variable_of(variables, arg);
    return value ? html_escape(*value) : str();
  }
  if (name == "varh") {
    str out;
    for (namepair const& h : headers) {
      if (h.name.equal_nocase(arg)) out += h.value;
    }
    return out;
  }
  if (name == "enum") return enum_text(args, variables);
  if (name == "c2dcode") {
    str const* value = variable_of(variables, arg);
    return value && variable_of(variables, "user") ? html_escape(*value) : str();
  }
  if (name == "c2d") return click_to_dial(args, variables);
  if (name == "oem") return oem_text(arg);
  if (name == "max_calls") return str_format("%d", str::arg_int(stat_max_named(arg)));
  if (name == "max_registrations") return str_format("%d", str::arg_int(stat_max()));
  if (name == "max_traffic") return traffic_figure(stat_max_other());
  if (name == "header") {
    target = arg;
    return str();
  }
  return str();
}

str render_part(str const& text, template_variables& variables, str const& page,
                email_headers& headers, int& skip_depth, int nesting) {
  str const* lang = variable_of(variables, "lang");
  str const language = lang ? *lang : str("en");
  // The tags are found in the bytes; only the parts handed on become views.
  std::string_view const all = text.view();
  int pos = 0;
  str body;
  str target;
  while (true) {
    size_t const open_at = all.find('{', static_cast<size_t>(pos));
    if (open_at == std::string_view::npos) break;
    size_t const close_at = all.find('}', open_at + 1);
    if (close_at == std::string_view::npos) break;
    int const open = static_cast<int>(open_at);
    int const close = static_cast<int>(close_at);
    if (skip_depth == 0) append_template_output(body, headers, target, text.midstr(pos, open - pos));
    str const inner = text.midstr(open + 1, close - open - 1);
    str const keyword = first_word(inner);
    if (keyword.equal_nocase("ssi")) {
      str before = target;
      str changed = target;
      str const out = run_command(after_first_word(inner), variables, page, language, changed,
                                  headers, skip_depth, nesting);
      append_template_output(body, headers, before, out);
      if (changed != target) {
        target = changed;
        if (!target.empty()) headers.emplace_back(target, str());
      }
    } else if (skip_depth == 0) {
      if (keyword.equal_nocase("lng")) {
        str const key = after_first_word(inner).trim(str_whitespace);
        append_template_output(body, headers, target,
                               substitute_template_variables(translate(page, key, language),
                                                             variables));
      } else {
        append_template_output(body, headers, target, text.midstr(open, close - open + 1));
      }
    }
    pos = close + 1;
  }
  if (skip_depth == 0) append_template_output(body, headers, target, text.midstr(pos));
  return body.trim(str_whitespace);
}

}  // namespace

str render_email_template(str const& text, template_variables& variables, str const& page,
                          email_headers& headers) {
  int skip_depth = 0;
  str const out = render_part(text, variables, page, headers, skip_depth, 0);
  if (skip_depth != 0) {
    log_line(log_email, 4,
             str_format("E-mail template %s: start and stop do not balance", str::arg_str(page)));
  }
  return out;
}

str email_template_tag(str const& command, template_variables& variables, str const& page,
                       str const& language, str& target, email_headers& headers, int& skip_depth) {
  return run_command(command, variables, page, language, target, headers, skip_depth, 0);
}

str substitute_template_variables(str const& text, template_variables const& variables) {
  str out;
  int const n = text.length();
  int i = 0;
  while (i < n) {
    if (text[i] != '{') {
      int start = i;
      while (i < n && text[i] != '{') i++;
      out += text.midstr(start, i - start);
      continue;
    }
    size_t const close_at = text.view().find('}', static_cast<size_t>(i) + 1);
    if (close_at == std::string_view::npos) {
      i++;
      continue;
    }
    int const close_offset = static_cast<int>(close_at) - (i + 1);
    str const name = first_word(text.midstr(i + 1, close_offset));
    if (str const* value = variable_of(variables, name)) out += *value;
    i += close_offset + 2;
  }
  return out;
}

void append_template_output(str& body, email_headers& headers, str const& target,
                            str const& text) {
  if (text.empty()) return;
  if (target.empty()) {
    body += text;
  } else if (!headers.empty()) {
    headers.back().value += text;
  }
}

str traffic_figure(int v) {
  int const t = (v + 18) / 36;
  return str_format("%d.%d", str::arg_int(t / 10), str::arg_int(t % 10));
}

}  // namespace vantrel
