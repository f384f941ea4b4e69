// Feeds arbitrary bytes to the tar reader as an uploaded archive: the header
// reader, the member scan of the restore and of the domain import. Checks
// that every accepted member lies inside the archive and that no name the
// restore accepts leaves the working folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/tar_file.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  using namespace vantrel;
  str const archive(data, static_cast<int>(size));
  (void)read_tar_header(archive);
  for (tar_scan_use use : {tar_scan_use::restore, tar_scan_use::members}) {
    tar_scan_result const r = scan_tar(archive, use, "pbx.xml");
    int64_t bytes = 0;
    for (tar_member const& m : r.members) {
      bytes += 512 + m.data.length();
      if (m.type != '0' && m.type != '5') abort();
      if (use == tar_scan_use::restore && m.name != "pbx.xml" && !inside_working_folder(m.name)) abort();
    }
    if (bytes > static_cast<int64_t>(size)) abort();
  }
  return 0;
}
