// The public files and the session downloads. The file store is not
// built yet: no public file is found (a "tftp" file is answered as
// missing) and every session download falls through to the page server.
#include "web/server/downloads.h"

#include "web/server/responses.h"
#include "web/server/text_helpers.h"

namespace vantrel {

public_file_result serve_public_file(http_request& connection, str const& path, str const& file,
                                     str const& folder) {
  if (!is_safe_file_name(file)) return public_file_result::no_route;
  if (folder == "tftp") {
    send_error_page(connection, str("404 Not Found"), str("File was not found"), str());
    return public_file_result::answered;
  }
  if (folder == "images" || folder == "performance") return public_file_result::not_found;
  bool const below_folder = file.length() > folder.length();
  if (below_folder && file == path && folder != "img" && folder != "provisioning" &&
      folder != "prov") {
    return public_file_result::not_found;
  }
  return public_file_result::no_route;
}

int serve_session_download(http_request&, str const&) { return 0; }

}  // namespace vantrel
