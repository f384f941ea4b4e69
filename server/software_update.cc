// Software update from an update list.
#include "server/software_update.h"

#include <stdio.h>
#include <sys/stat.h>

#include "config/prompts.h"
#include "config/settings.h"
#include "config/tar_file.h"
#include "crypto/digest.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "server/hooks.h"

namespace vantrel {

char const swupdate_platform[] = "Linux-x86_64";

std::list<download_link> download_links;
int swupdate_done = 1;  // no run under way at start
int swupdate_ok = 0;
int swupdate_report = 0;
int swupdate_success = 0;

namespace {

int write_with_save_file(str const& data, str const& path) { return save_file(data, path); }

// The list of the run under way; an answer for any other URL is ignored.
str pending_list;
// Whether that list came over https (its certificate checked).
bool list_https = false;

void note(int level, str const& text) { log_line(log_webclient, level, text); }

void finish_run() {
  swupdate_done = 1;
  swupdate_ok = swupdate_success;
  swupdate_report = 1;
}

// The base name of the path under which the program was started, when it
// is one of its executable names; empty otherwise.
str program_base_name() {
  int const slash = program_name.rfind("/");
  str const base = slash < 0 ? program_name : program_name.midstr(slash + 1);
  return base == "vantrel" || base == "Pelkora-ctrl" ? base : str();
}

bool has_attribute(xml_tree const& e, char const* name) {
  for (str const& a : e.attributes) {
    if (a.word(0, '=').trim(" \t\r\n") == name) return true;
  }
  return false;
}

bool is_md5_hex(str const& hash) {
  if (hash.length() != 32) return false;
  for (int i = 0; i < 32; i++) {
    int const c = hash[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void refuse(str const& why) {
  note(1, str("software update error: ") + why);
  swupdate_success = 0;
}

// The checks of one step of the list; false (logged) when it may not run.
bool step_allowed(download_link const& step, bool program) {
  if (step.tag == "delete") {
    if (inside_working_folder(step.name)) return true;
    refuse(str_format("%s is no file inside the working folder, not deleted", str::arg_str(step.name)));
    return false;
  }
  if (!program && !inside_working_folder(step.name)) {
    refuse(str_format("%s is no file inside the working folder, not written", str::arg_str(step.name)));
    return false;
  }
  if (!step.rename.empty() && !inside_working_folder(step.rename)) {
    refuse(str_format("%s is no file inside the working folder, %s not written",
                      str::arg_str(step.rename), str::arg_str(step.name)));
    return false;
  }
  if (!is_md5_hex(step.hash)) {
    refuse(str_format("file %s has no MD5 fingerprint, not written", str::arg_str(step.name)));
    return false;
  }
  if ((program || step.type == "executable") && !list_https) {
    refuse(str_format("executable %s is installed only from a list fetched over https",
                      str::arg_str(step.name)));
    return false;
  }
  return true;
}

// Writes the checked body over the step's file: a temporary file first,
// made executable when asked, the old file moved to its backup, then the
// new one renamed into place. Any failure leaves the old file (or puts the
// backup back). True on success.
bool install_file(download_link const& step, str const& body, str const& hash) {
  str const temporary = step.name + ".part";
  if (!update_write_file(body, temporary)) {
    remove_file(temporary, 1);
    refuse(str_format("Could not write file %s", str::arg_str(step.name)));
    return false;
  }
  if (step.type == "executable" || step.name == program_name) {
    struct stat st;
    bool failed = false;
    if (stat(temporary.c_str(), &st) != 0) {
      note(1, str_format("software update error: Could not check & change the permission for file %s",
                         str::arg_str(step.name)));
      failed = true;
    } else if (chmod(temporary.c_str(), (st.st_mode & 07777) | 0111) != 0) {
      note(1, str_format("software update error: Could not change the permission for file %s",
                         str::arg_str(step.name)));
      failed = true;
    }
    if (failed) {
      str const aside = step.name + ".new";
      note(1, str_format("Renaming %s to %s", str::arg_str(temporary), str::arg_str(aside)));
      rename_file(temporary, aside);
      swupdate_success = 0;
      return false;
    }
    note(5, str_format("Succesfully changed the permission for file %s", str::arg_str(step.name)));
  }
  bool backed_up = false;
  if (!step.rename.empty() && file_type(step.name) == "file") {
    note(7, str_format("Renaming %s to %s", str::arg_str(step.name), str::arg_str(step.rename)));
    create_directories(step.rename);
    if (::rename(step.name.c_str(), step.rename.c_str()) != 0) {
      remove_file(temporary, 1);
      refuse(str_format("Could not keep a backup of %s, not written", str::arg_str(step.name)));
      return false;
    }
    backed_up = true;
  }
  log_line(log_general, 7,
           str_format("Writing file %s with hash %s", str::arg_str(step.name), str::arg_str(hash)));
  if (::rename(temporary.c_str(), step.name.c_str()) != 0) {
    remove_file(temporary, 1);
    if (backed_up) {
      note(1, str_format("Reverting back %s to %s", str::arg_str(step.rename), str::arg_str(step.name)));
      rename_file(step.rename, step.name);
    }
    refuse(str_format("Could not write file %s", str::arg_str(step.name)));
    return false;
  }
  return true;
}

}  // namespace

int (*update_write_file)(str const& data, str const& path) = write_with_save_file;

void start_software_update(str const& list_url) {
  note(1, str_format("Performing software upgrade based on %s", str::arg_str(list_url)));
  swupdate_done = 0;
  swupdate_ok = 0;
  pending_list = list_url;
  list_https = list_url.leftstr(8).equal_nocase("https://");
  call_hook(clients_hook, &clients_hooks::http_client_get_url, 0, list_url, list_url,
            update_list_received);
}

void update_list_received(str const& url, int status, str const& body) {
  if (pending_list.empty() || url != pending_list) {
    note(1, str_format("Software update: answer for %s ignored, no update list is awaited",
                       str::arg_str(url)));
    return;
  }
  pending_list = str();
  if (status < 200 || status > 299) {
    note(1, str_format("software update error: received code %d.", str::arg_int(status)));
    swupdate_success = 0;
    finish_run();
    return;
  }
  if (!download_links.empty()) {
    note(1, str_format("There are still %d download links pending, removing them.",
                       str::arg_int(static_cast<int>(download_links.size()))));
    download_links.clear();
  }
  swupdate_success = 1;
  bool file_taken = false;
  xml_tree const root(body, true);
  if (root.get_name() == "update-list") {
    str rest = root.get_value();
    str const base = program_base_name();
    while (!rest.empty()) {
      xml_tree const e(xml_cut_element(rest), true);
      str const tag = e.get_name();
      if (tag != "file" && tag != "delete") continue;
      if (has_attribute(e, "os") && e.get_attribute("os") != swupdate_platform) continue;
      download_link step;
      step.tag = tag;
      step.name = e.get_attribute("name");
      if (tag == "delete") {
        if (step_allowed(step, false)) download_links.push_front(step);
        continue;
      }
      if (has_attribute(e, "condition") && file_type(e.get_attribute("condition")) != "dir") continue;
      step.link = e.get_attribute("link");
      step.hash = e.get_attribute("hash");
      step.rename = e.get_attribute("rename");
      step.type = e.get_attribute("type");
      bool const program = !base.empty() && step.name == base;
      if (program) step.name = program_name;
      file_taken = true;
      if (step_allowed(step, program)) download_links.push_back(step);
    }
  }
  if (!file_taken) {
    note(1, str_format("software update error: your OS %S is not part of swupdate process",
                       str::arg_cstr(swupdate_platform)));
    swupdate_success = 0;
  }
  update_next_step();
}

void update_next_step() {
  while (!download_links.empty()) {
    download_link const step = download_links.front();
    if (step.tag == "file") {
      note(3, str_format("Software update: Sending request for file %s", str::arg_str(step.link)));
      call_hook(clients_hook, &clients_hooks::http_client_get_url, 0, step.link, step.link,
                update_file_received);
      return;
    }
    download_links.pop_front();
    if (step.tag == "delete") {
      note(3, str_format("Software update: Removing file %s", str::arg_str(step.name)));
      remove_file(step.name);
    } else {
      note(3, str_format("Software update: Unknown tag %s", str::arg_str(step.tag)));
    }
  }
  scan_audio_languages();
  note(1, "Software update finished. If there were no errors, changes will be completed after the "
          "Pelkora restart");
  finish_run();
}

void update_file_received(str const& url, int status, str const& body) {
  bool awaited = false;
  for (download_link const& step : download_links) awaited = awaited || (step.tag == "file" && step.link == url);
  if (!awaited) {
    note(1, str_format("Software update: answer for %s ignored, no such download is pending",
                       str::arg_str(url)));
    return;
  }
  download_link step;
  while (!download_links.empty()) {
    step = download_links.front();
    download_links.pop_front();
    if (step.link == url) break;
  }
  if (status < 200 || status > 299 || step.name.empty()) {
    note(1, str_format("software update error: Received error code %d for file %s",
                       str::arg_int(status), str::arg_str(url)));
    swupdate_success = 0;
  } else {
    str const hash = md5_hex(body);
    if (hash != step.hash) {
      note(1, str_format("software update error: MD5 fingerprint did not match for file %s. "
                         "Calculated %s, Received %s",
                         str::arg_str(url), str::arg_str(hash), str::arg_str(step.hash)));
      swupdate_success = 0;
    } else {
      (void)install_file(step, body, hash);
    }
  }
  update_next_step();
}

}  // namespace vantrel
