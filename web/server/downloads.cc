// The public files and the session downloads.
#include "web/server/downloads.h"

#include <vector>

#include "apps/acd/web_views.h"
#include "apps/attendant/recordings.h"
#include "apps/group/paging.h"
#include "apps/voicemail/greeting_files.h"
#include "apps/voicemail/message_copies.h"
#include "config/backup.h"
#include "config/domain_archive.h"
#include "config/schema.h"
#include "crypto/x509.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/files/wav.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "server/statistics.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/file_store.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/server/text_helpers.h"

namespace vantrel {

hook_set<download_apps_hooks> download_apps_hook({.mailbox_recording_data = greeting_file_content,
                                                  .mark_message_read = mark_messages_read,
                                                  .attendant_recording_data = attendant_recording_data,
                                                  .ivrnode_recording_data = ivrnode_recording_content,
                                                  .acd_recording_data = acd_recording_data,
                                                  .hoot_recording_data = hoot_recording_content});

namespace {

str download_decimal(int n) { return str_format("%d", str::arg_int(n)); }

str request_parameter(http_request const& connection, char const* name) {
  return parameter_value(connection.parameters, str(name));
}

// A file of the "tftp" folder: one answer up to the limit, else streamed.
void send_tftp_file(http_request& connection, str const& file) {
  str const type = mime_type_of(file);
  if (file_exists(file)) {
    if (file_size(file) < tftp_whole_file_limit) {
      str const content = load_file(file, 1);
      if (!content.empty()) {
        send_ok_response(connection, content, type, str(), 1);
        return;
      }
    } else if (send_large_file(connection, file, type)) {
      return;
    }
  }
  send_error_page(connection, str("404 Not Found"), str("File was not found"), str());
}

// The domain of a "domain" parameter: its number, or the domain of that
// name or alias. Unlike find_domain, an unknown name is no domain (not the
// localhost domain).
int requested_domain(str const& text) {
  if (text.is_number()) return text.to_int();
  int const domain = call_hook(accounts_hook, &accounts_hooks::find_domain, text);
  if (domain == 0) return 0;
  str const lower = text.to_lower();
  if (tables::domains.get(domain, "name") == lower) return domain;
  int const alias = tables::domain_alias.find("name", lower);
  return alias != 0 && tables::domain_alias.get(alias, "domain").to_int() == domain ? domain : 0;
}

// The session may see what belongs to the domain: an administrator every
// domain, any other session only its own.
bool session_sees_domain(session const& s, str const& domain) {
  return session::is_admin(s.type) || (!domain.empty() && session_variable(s, "domain") == domain);
}

// The graph pages of a trunk: an administrator or domain session of the
// trunk's domain.
bool may_see_trunk(http_request const& connection, session const& s, int trunk) {
  return session_is_admin_or_domain(connection) &&
         session_variable(s, "domain") == tables::trunks.get(trunk, "domain");
}

// A message of the session's own account; `mark_read` becomes its row when
// it is still new.
str message_wav(http_request const& connection, session const& s, int& mark_read) {
  int const m = request_parameter(connection, "msg").to_int();
  if (m == 0 || !tables::messages.has_row(m)) return str();
  int const user = tables::messages.get(m, "user").to_int();
  str const filename = tables::messages.get(m, "filename");
  if (user == 0 || user != session_variable(s, "id").to_int() || filename.empty()) return str();
  if (tables::messages.get(m, "new") == "true") mark_read = m;
  return load_file(filename, 1);
}

str playback_wav(http_request const& connection, session const& s) {
  int const account = session_variable(s, "id").to_int();
  str const file = request_parameter(connection, "file");
  str const type = tables::users.get(account, "type");
  str (*download_apps_hooks::*producer)(int, str const&) = nullptr;
  if (account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account)) {
    producer = &download_apps_hooks::mailbox_recording_data;
  } else if (type == "attendants") {
    producer = &download_apps_hooks::attendant_recording_data;
  } else if (type == "ivrnodes") {
    producer = &download_apps_hooks::ivrnode_recording_data;
  } else if (type == "acds") {
    producer = &download_apps_hooks::acd_recording_data;
  } else if (type == "hoots") {
    producer = &download_apps_hooks::hoot_recording_data;
  }
  if (producer) return call_hook(download_apps_hook, producer, account, file);
  if (file.leftstr(10) != "audiofile_") return str();
  int const n = file.midstr(10).to_int();
  if (n == 0) return str();
  str const name = tables::audiofiles.get(n, "name");
  if (name.empty() || !session_sees_domain(s, tables::audiofiles.get(n, "domain"))) return str();
  log_line(log_webserver, 5, str_format("Play request received for %s", str::arg_str(name)));
  return load_file(name, 1);
}

str playrec_wav(http_request const& connection, session& s) {
  int const account = session_variable(s, "id").to_int();
  if (account == 0 && !dom_admin_access_allowed(connection)) return str();
  int const r = request_parameter(connection, "file").to_int();
  if (!tables::recs.has_row(r)) return str();
  int const a = tables::recs.get(r, "a").to_int();
  bool const party = tables::recs.get(r, "e").to_int() == account || a == account;
  bool const permitted =
      party || (call_hook(accounts_hook, &accounts_hooks::is_extension, account) &&
                call_hook(download_apps_hook, &download_apps_hooks::has_permission, account, a,
                          str("playrec"), 0));
  if (!permitted || !session_sees_domain(s, tables::recs.get(r, "d"))) return str();
  str const name = tables::recs.get(r, "f");
  log_line(log_webserver, 5, str_format("Play request received for %s", str::arg_str(name)));
  str const content = load_file(name, 1);
  if (content.empty()) {
    str const error = str_format(
        "Recording %s not found on the system. Please verify if this file exists on the file "
        "system",
        str::arg_str(name));
    log_line(log_webserver, 6, error);
    s.variables[str("err_web")] = error;
  }
  return content;
}

str certificate_body(http_request const& connection) {
  int const row = request_parameter(connection, "id").to_int();
  if (!tables::certificates.has_row(row)) return str();
  certificate c;
  if (!certificate_from_pem(c, str("default"), tables::certificates.get(row, "public"), str())) {
    return str();
  }
  return c.get_body();
}

str mos_bmp(http_request const& connection, session const& s) {
  int const trunk = session_variable(s, "trunk").to_int();
  int const account = session_variable(s, "id").to_int();
  if (tables::trunks.has_row(trunk)) {
    if (!may_see_trunk(connection, s, trunk)) return str();
  } else if (account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account)) {
    if (!session_is_admin_or_domain(connection) ||
        session_variable(s, "domain").to_int() != get_user_domain(account)) {
      return str();
    }
  } else if (!session_is_admin(connection)) {
    return str();
  }
  return call_hook(records_hook, &records_hooks::mos_graph_image, trunk, account, 1);
}

// The tar downloads: the pieces become the connection's body parts.
bool send_tar(http_request& connection, std::vector<str> const& pieces) {
  if (pieces.empty()) return false;
  connection.body_parts.assign(pieces.begin(), pieces.end());
  send_ok_with_cookie(connection, str("application/x-tar"));
  return true;
}

}  // namespace

public_file_result serve_public_file(http_request& connection, str const& path, str const& file,
                                     str const& folder) {
  if (!is_safe_file_name(file)) return public_file_result::no_route;
  if (folder == "tftp") {
    send_tftp_file(connection, file);
    return public_file_result::answered;
  }
  if (folder == "images") {
    // Voice messages and call recordings share the folder: pictures only.
    str const name = file.word(1, '/');
    if (mime_type_of(name).leftstr(6) != "image/") return public_file_result::not_found;
    str const content = load_file(str("recordings/") + name, 1);
    if (content.empty()) return public_file_result::not_found;
    send_ok_response(connection, content, mime_type_of(file), str(), 1);
    return public_file_result::answered;
  }
  if (folder == "performance") {
    str const word = file.word(1, '/').word(0, '.');
    send_ok_response(connection, letter_bar_chart(word), str("image/bmp"), str(), 1);
    return public_file_result::answered;
  }
  bool const below_folder = file.length() > folder.length();
  if (below_folder && file == path && folder != "img" && folder != "provisioning" &&
      folder != "prov") {
    str modified;
    str const content = read_web_file(file, modified, 0, 0);
    if (content.empty()) return public_file_result::not_found;
    send_ok_response(connection, content, mime_type_of(file), modified, 1);
    return public_file_result::answered;
  }
  return public_file_result::no_route;
}

int serve_session_download(http_request& connection, str const& path) {
  session& s = get_session(connection);
  str content;
  str type;
  int mark_read = 0;
  // Recordings are stored as the media side writes them (GSM, say); a
  // browser plays linear PCM, so that is what they are sent as.
  if (path == "message.wav") {
    content = wav_as_pcm(message_wav(connection, s, mark_read));
    type = "audio/wav";
  } else if (path == "playback.wav") {
    content = wav_as_pcm(playback_wav(connection, s));
    type = "audio/wav";
  } else if (path == "playrec.wav") {
    content = wav_as_pcm(playrec_wav(connection, s));
    type = "audio/wav";
  } else if (path == "certificate.cert") {
    if (session_is_admin(connection)) content = certificate_body(connection);
    type = "application/x-x509-ca-cert";
  } else if (path == "pbx.tar" || path == "domain.tar") {
    if (!session_is_admin(connection)) return 0;
    std::vector<str> pieces;
    bool made = false;
    if (path == "pbx.tar") {
      made = backup_config_tar(pieces);
    } else {
      int const domain = requested_domain(request_parameter(connection, "domain"));
      made = domain != 0 && export_domain(domain, pieces);
    }
    if (!made || !send_tar(connection, pieces)) return 0;
    connection.session_id.clear();
    return 1;
  } else if (path == "performance.bmp") {
    if (session_is_admin(connection)) content = performance_picture();
    type = "image/bmp";
  } else if (path == "calls.bmp") {
    int const trunk = session_variable(s, "trunk").to_int();
    bool const of_trunk = tables::trunks.has_row(trunk);
    if (of_trunk ? may_see_trunk(connection, s, trunk) : session_is_admin(connection)) {
      content = stat_picture_named(of_trunk ? download_decimal(trunk) : str());
    }
    type = "image/bmp";
  } else if (path == "registrations.bmp") {
    if (session_is_admin(connection)) content = stat_picture();
    type = "image/bmp";
  } else if (path == "mos.bmp") {
    content = mos_bmp(connection, s);
    type = "image/bmp";
  } else if (path == "traffic.bmp") {
    if (session_is_admin(connection)) content = traffic_picture();
    type = "image/bmp";
  } else {
    return 0;
  }
  if (content.empty()) return 0;
  send_ok_response(connection, content, type, str(), 1);
  if (mark_read != 0 && tables::messages.has_row(mark_read)) {
    call_hook(download_apps_hook, &download_apps_hooks::mark_message_read,
              tables::messages.get(mark_read, "callid"), mark_read);
  }
  connection.session_id.clear();
  return 1;
}

}  // namespace vantrel
