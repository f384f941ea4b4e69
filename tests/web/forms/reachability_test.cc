// Every command of the handler's table must be reachable: some page of the
// built-in set names its field in a form control or a link. A command that
// no page can send is dead code, or a page lost it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "web/forms/form_commands.h"

namespace vantrel {
namespace {

// The text of every file under web/templates/pages/ with its name.
std::vector<std::pair<std::string, std::string>> page_texts() {
  std::vector<std::pair<std::string, std::string>> out;
  std::filesystem::path const root = std::string(VANTREL_SOURCE_DIR) + "/web/templates/pages";
  std::error_code error;
  for (auto const& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    out.emplace_back(entry.path().filename().string(), text.str());
  }
  return out;
}

// A control named by the field (name="f", name='f', name=f) or a link or
// script that sends it as a parameter (?f= or &f=).
bool names_field(std::string const& text, std::string const& field) {
  for (std::string const& form :
       {"name=\"" + field + "\"", "name='" + field + "'", "name=" + field + " ",
        "name=" + field + ">", "?" + field + "=", "&" + field + "=", "&amp;" + field + "="}) {
    if (text.find(form) != std::string::npos) return true;
  }
  return false;
}

// Commands whose links a view writes into the page it expands (the
// view's rows carry "?field=<id>"): a page that uses the view sends them.
struct view_link {
  char const* field;
  char const* view;
};
constexpr view_link view_links[] = {{"dialentrydel", "{ssi dial_plan_show"},
                                    {"delete_call", "{ssi call_list"},
                                    {"domainedit", "{ssi domain_list"},
                                    {"editmoh", "{ssi moh_list"},
                                    {"deletecert", "{ssi list_certs"},
                                    {"bc", "{ssi button_list"},
                                    {"bd", "{ssi button_list"}};

// Commands that only pages of the administrator's own make send:
// "write_file" is accepted and writes nothing (file fields are off).
constexpr char const* sent_by_no_builtin_page[] = {"write_file"};

TEST(web_forms_reachability, every_command_is_sent_by_a_page) {
  auto const pages = page_texts();
  int built = 0;
  for (form_command const& command : form_commands) {
    bool exempt = false;
    for (char const* field : sent_by_no_builtin_page)
      exempt = exempt || std::string(field) == command.field;
    if (command.run == nullptr || exempt) continue;
    built++;
    std::string where;
    for (auto const& [name, text] : pages) {
      bool by_view = false;
      for (view_link const& v : view_links) {
        by_view = by_view ||
                  (std::string(v.field) == command.field && text.find(v.view) != std::string::npos);
      }
      if (by_view || names_field(text, command.field)) where += name + " ";
    }
    EXPECT_FALSE(where.empty()) << "no page sends the command " << command.field;
  }
  EXPECT_GE(built, 1);
}

}  // namespace
}  // namespace vantrel
