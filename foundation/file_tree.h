#pragma once
// Emptying a folder tree of its files, for the restore of a configuration
// archive and the DeleteDirectory instruction of a remotely loaded
// configuration. Touches only the file system; no lock of its own, any
// thread may call.

#include <string>

#include "foundation/str.h"

namespace vantrel {

// Removes every file of the folder and of its sub-folders whose names do not
// begin with "."; the folders stay. The path must be relative to the working
// folder and must not climb out of it (no ".." part, no absolute path);
// anything else is refused with a log line. Without `follow_links` no
// symbolic link may lie along the path (outside input names the folder);
// with it, links that the administrator made along the path (a `recordings`
// folder on another disk) are followed. Links inside the tree are never
// followed: a link to a folder stays, any other link is removed as an entry.
void remove_directory_files(str const& path, bool follow_links = false);

// Which entries of a tree a removal touches: files by name, and the
// sub-folders it enters by name.
struct file_tree_filter {
  bool (*remove_file)(std::string const& name);
  bool (*enter_folder)(std::string const& name);
};
// The same walk as remove_directory_files with the filter's choices (the
// path rules alike).
void remove_tree_files(str const& path, file_tree_filter const& filter, bool follow_links);

// Removes the one file that `path` names inside `folder` (a folder of the
// working folder, such as "recordings"; links the administrator made to it
// are followed). The path is taken as written by the file helpers
// (backslashes read as slashes) and must be `folder`, "/" and parts that
// are neither empty, "." nor ".."; no link below the folder is followed (a
// link as the last part is removed itself, a folder never). Stored paths
// come from uploads and forms, so anything else is refused. 1 when a file
// was removed, 0 when there was none, -1 when refused. Logs nothing.
int remove_file_below(str const& folder, str const& path);

}  // namespace vantrel
