// Batches of row writes (group commit): many row files made durable with
// one flush of the file system instead of one flush each.
//
// The order of the steps keeps every row file whole at any moment a process
// may be killed: the new contents go to temporary files, which are all on
// disk before the first of them is renamed over its row file; the renames
// are made durable by flushing each folder afterwards.
//
// A large batch writes the files of new rows (no file yet) under their own
// names, which saves a rename each: the list of them is on disk before the
// first is created, and a start after a stop before the batch was on disk
// removes them again, so the batch lands whole or not at all.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "config/internal/row_file_io.h"
#include "config/table.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

// The open batch; like the tables it is guarded by ctrl_run_mutex.
struct batch_state {
  int depth = 0;
  std::thread::id owner;
  std::vector<table*> tables;
};
batch_state batch;

bool batch_open_here() { return batch.depth > 0 && batch.owner == std::this_thread::get_id(); }

// One file of the batch: its new content, its temporary file, and how each
// step went. The steps that only make system calls run on several threads.
struct file_job {
  table* owner;
  int folder;          // descriptor of the table's folder
  int id;              // row id; 0 for the index file
  int index_value;     // for the index file: the next row id it holds
  std::string target;  // name inside the folder
  std::string temp;    // empty for a new row's file written under its name
  std::string retired;  // name of the old file in the retired folder, if kept
  std::string data;
  bool built = true;
  int written = 0;  // as row_file_io::write_new
  bool flushed = true;
  bool renamed = false;
};

// Rows are built and written in slices of this many files, so that the
// contents of a batch of any size are never all in memory at once.
constexpr size_t slice = 4096;
// Threads beside the committing one for the file system calls.
constexpr int helper_threads = 3;
// Batches that replace or remove at least this many files keep the old
// ones aside to be freed in the background (row_file_io, retired files).
constexpr size_t retire_from = 64;
// Batches of at least this many files are flushed with one call for the
// whole file system.
constexpr size_t flush_whole_from = 256;

// The name the job's content is written under.
std::string const& written_name(file_job const& j) { return j.temp.empty() ? j.target : j.temp; }

void write_job(void* context, size_t i) {
  file_job& j = static_cast<file_job*>(context)[i];
  if (!j.built) return;
  j.written = row_file_io::write_new(j.folder, written_name(j), j.data, false);
  // A file of the row's name that the table did not know of (left by hand,
  // or unreadable at start-up) is replaced like any other; a stop before
  // the batch is on disk removes it with the new files.
  if (j.written == 0 && j.temp.empty() && errno == EEXIST) {
    j.temp = row_file_io::temporary_name(j.target);
    j.written = row_file_io::write_new(j.folder, j.temp, j.data, false);
  }
}

void flush_job(void* context, size_t i) {
  file_job& j = static_cast<file_job*>(context)[i];
  if (j.written > 0) j.flushed = row_file_io::flush_file(j.folder, written_name(j));
}

struct rename_context {
  file_job* jobs;
  int retired;
};

void rename_job(void* context, size_t i) {
  auto* c = static_cast<rename_context*>(context);
  file_job& j = c->jobs[i];
  if (j.written <= 0) return;
  if (!j.flushed) {
    ::unlinkat(j.folder, written_name(j).c_str(), 0);
    return;
  }
  if (j.temp.empty()) {  // written under its own name
    j.renamed = true;
    return;
  }
  if (!j.retired.empty()) (void)row_file_io::retire_copy(j.folder, j.target, c->retired, j.retired);
  j.renamed = row_file_io::replace(j.folder, j.temp, j.target);
  if (!j.renamed) ::unlinkat(j.folder, j.temp.c_str(), 0);
}

void log_failed(str const& table_name, std::string const& file, bool open_failed) {
  str path = table_name + str("/") + str(file);
  log_line(log_general, 1,
           open_failed ? str_format("Could not open %s for writing", str::arg_str(path))
                       : str_format("Could not write %s", str::arg_str(path)));
}

}  // namespace

bool table::batch_row(int id, bool removed) {
  if (!batch_open_here()) return false;
  if (!in_batch) {
    in_batch = true;
    batch.tables.push_back(this);
  }
  (removed ? batched_removals : batched_rows).push_back(id);
  return true;
}

bool table::batch_index() {
  if (!batch_open_here()) return false;
  if (!in_batch) {
    in_batch = true;
    batch.tables.push_back(this);
  }
  batched_index = true;
  return true;
}

void table::leave_batch() {
  batch.tables.erase(std::remove(batch.tables.begin(), batch.tables.end(), this),
                     batch.tables.end());
  in_batch = false;
}

namespace {

char const commit_list_name[] = ".row-batch";

// The working folder's own entries made durable.
void flush_working_folder() {
  int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return;
  (void)row_file_io::flush_folder(here);
  ::close(here);
}

// Replaces the list with `list` (written and flushed first).
bool put_commit_list(std::string const& list) {
  std::string const temp = row_file_io::temporary_name(commit_list_name);
  if (row_file_io::write_new(AT_FDCWD, temp, list, true) <= 0) return false;
  if (!row_file_io::replace(AT_FDCWD, temp, commit_list_name)) {
    ::unlink(temp.c_str());
    return false;
  }
  flush_working_folder();
  return true;
}

// Before the files of new rows are written under their own names: one line
// "+\t<row file path>" each, the files a stop before the batch is on disk
// leaves to be removed.
bool write_new_files_list(std::vector<file_job> const& jobs) {
  std::string list;
  for (file_job const& j : jobs) {
    if (j.built && j.temp.empty())
      list += "+\t" + std::string(j.owner->get_name().view()) + "/" + j.target + "\n";
  }
  return !list.empty() && put_commit_list(list);
}

// One line per file: "<temporary path>\t<row file path>", or "-\t<path>"
// for a file to remove; paths relative to the working folder.
bool write_commit_list(std::vector<file_job> const& jobs,
                       std::vector<std::pair<table*, int>> const& removals) {
  std::string list;
  for (file_job const& j : jobs) {
    if (j.written <= 0 || !j.flushed || j.temp.empty()) continue;
    std::string const folder(j.owner->get_name().view());
    list += folder + "/" + j.temp + "\t" + folder + "/" + j.target + "\n";
  }
  for (auto const& [t, id] : removals) {
    list += "-\t" + std::string(t->get_name().view()) + "/" + std::to_string(id) + ".xml\n";
  }
  return !list.empty() && put_commit_list(list);
}

void drop_commit_list() {
  ::unlink(commit_list_name);
  flush_working_folder();
}

}  // namespace

void finish_interrupted_batch() {
  std::string_view loaded;
  if (!row_file_io::load(AT_FDCWD, commit_list_name, loaded)) return;
  std::string const list(loaded);
  std::vector<std::string> folders;
  int done = 0;
  int undone = 0;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string const line = list.substr(at, end - at);
    at = end + 1;
    size_t const tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string const from = line.substr(0, tab);
    std::string const to = line.substr(tab + 1);
    bool const made_new = from == "+";  // a new row's file, possibly not whole
    bool const changed = from == "-" || made_new ? ::unlink(to.c_str()) == 0
                                                 : ::rename(from.c_str(), to.c_str()) == 0;
    if (!changed) continue;  // done before the stop, or never made
    (made_new ? undone : done)++;
    std::string const folder = to.substr(0, to.rfind('/') == std::string::npos ? 0 : to.rfind('/'));
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  for (std::string const& folder : folders) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)row_file_io::flush_folder(fd);
    ::close(fd);
  }
  drop_commit_list();
  if (undone > 0) {
    log_line(log_general, 1,
             str_format("Table: removed %d new row files of a batch that a stopped process "
                        "had not finished",
                        str::arg_int(undone)));
  } else {
    log_line(log_general, 1,
             str_format("Table: completed %d row files of a batch that a stopped process "
                        "had written",
                        str::arg_int(done)));
  }
}

void begin_row_batch() {
  if (batch.depth++ == 0) batch.owner = std::this_thread::get_id();
}

int end_row_batch() {
  if (batch.depth <= 0) return 0;
  if (batch.owner != std::this_thread::get_id()) return 0;
  if (--batch.depth > 0) return 0;
  // A file still waiting for the background writer must not overtake the
  // batch's newer content.
  row_file_io::settle_writes();
  std::vector<table*> tables;
  tables.swap(batch.tables);
  std::vector<file_job> jobs;
  std::vector<int> folders;
  // Files of removed rows that no write of this batch replaces.
  std::vector<std::pair<table*, int>> removals;
  int failed = 0;
  auto fail_row = [&](table& t, int id) {
    count_config_write_failure();
    if (id != 0) {
      t.unwritten.insert(id);
      failed++;
    }
  };

  // 1. What to write: one job per dirty row and per changed index file.
  struct table_files {
    table* owner;
    int folder;
    std::vector<int> ids;  // dirty rows, in id order
    bool index;
  };
  std::vector<table_files> pending;
  for (table* t : tables) {
    std::vector<int> ids;
    ids.swap(t->batched_rows);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    bool const write_index =
        t->batched_index && t->persistent && !t->name.empty() && t->index != t->index_written;
    t->batched_index = false;
    t->in_batch = false;
    std::vector<int> to_write;
    for (int id : ids) {
      auto rit = t->rows.find(id);
      if (rit != t->rows.end() && rit->second.dirty) to_write.push_back(id);
    }
    // A removed row whose id is written again keeps the new file; any other
    // (gone, or made again but clean) loses its file.
    for (int id : t->batched_removals) {
      if (!std::binary_search(to_write.begin(), to_write.end(), id)) removals.push_back({t, id});
    }
    t->batched_removals.clear();
    if (to_write.empty() && !write_index) continue;
    (void)t->ensure_folder();
    int folder = ::open(t->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == ENOENT) {
      t->folder_made = false;
      (void)t->ensure_folder();
      folder = ::open(t->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) {
      log_line(log_general, 1, str_format("Could not open %s for writing", str::arg_str(t->name)));
      for (int id : to_write) fail_row(*t, id);
      continue;
    }
    folders.push_back(folder);
    pending.push_back({t, folder, std::move(to_write), write_index});
  }

  // Jobs of the tables taken in turn (each table's rows in id order, then
  // its index file): the threads then mostly work in different folders,
  // each of which takes one change of its entries at a time. The list is
  // made in one allocation: memory the process once used stays its own.
  size_t total = 0;
  for (table_files const& p : pending) total += p.ids.size() + (p.index ? 1 : 0);
  jobs.reserve(total);
  for (size_t k = 0; jobs.size() < total; k++) {
    for (table_files const& p : pending) {
      if (k < p.ids.size()) {
        int const id = p.ids[k];
        jobs.push_back({p.owner, p.folder, id, 0, std::to_string(id) + ".xml", {}, {}, {}});
      } else if (k == p.ids.size() && p.index) {
        jobs.push_back({p.owner, p.folder, 0, p.owner->index, "index.txt", {}, {}, {}});
      }
    }
  }

  // Temporary names; in a batch flushed as a whole, a new row's file is
  // written under its own name once the list of those is on disk.
  bool const whole = jobs.size() >= flush_whole_from;
  for (file_job& j : jobs) {
    bool fresh = false;
    if (whole && j.id != 0) {
      auto rit = j.owner->rows.find(j.id);
      fresh = rit != j.owner->rows.end() && !rit->second.on_disk;
    }
    if (!fresh) j.temp = row_file_io::temporary_name(j.target);
  }
  bool const new_listed = whole && write_new_files_list(jobs);
  if (!new_listed) {
    for (file_job& j : jobs) {
      if (j.temp.empty()) j.temp = row_file_io::temporary_name(j.target);
    }
  }

  // 2. Every new content into its file, not yet flushed, slice by slice:
  // built here, written on several threads.
  thread_local std::string content;
  for (size_t from = 0; from < jobs.size(); from += slice) {
    size_t const to = std::min(jobs.size(), from + slice);
    for (size_t i = from; i < to; i++) {
      file_job& j = jobs[i];
      if (j.id == 0) {
        j.data = std::to_string(j.index_value);
        continue;
      }
      auto rit = j.owner->rows.find(j.id);
      if (!j.owner->build_row_file(j.id, rit->second, content)) {
        log_line(log_general, 0,
                 str_format("Table %s: row %d not written, its enciphered columns "
                            "cannot be enciphered",
                            str::arg_str(j.owner->name), str::arg_int(j.id)));
        j.built = false;
        continue;
      }
      j.data = content;
    }
    row_file_io::run_in_parallel(to - from, helper_threads, write_job, jobs.data() + from);
    for (size_t i = from; i < to; i++) {
      file_job& j = jobs[i];
      std::string().swap(j.data);
      if (j.written <= 0) {
        if (j.built) log_failed(j.owner->name, j.target, j.written == 0);
        fail_row(*j.owner, j.id);
      }
    }
  }

  // 3. All of them on disk with one flush per file system; should that
  // flush report an error, each file is flushed on its own to find which.
  // A few files are flushed one by one: flushing a file system also waits
  // for everything else written there.
  std::vector<dev_t> devices;
  bool all_flushed = whole;
  for (size_t k = 0; whole && k < folders.size(); k++) {
    int const folder = folders[k];
    struct stat st {};
    if (::fstat(folder, &st) != 0) {
      all_flushed = false;
      continue;
    }
    if (std::find(devices.begin(), devices.end(), st.st_dev) != devices.end()) continue;
    devices.push_back(st.st_dev);
    if (!row_file_io::flush_file_system(folder)) all_flushed = false;
  }
  if (!all_flushed)
    row_file_io::run_in_parallel(jobs.size(), helper_threads, flush_job, jobs.data());

  // The list of renames and removals goes to disk before the first rename:
  // should the process be stopped in between, the next start completes
  // them (finish_interrupted_batch), so the batch lands whole.
  bool const listed = write_commit_list(jobs, removals);
  // Nothing to rename or remove: the new files are on disk, and their list
  // must not make the next start remove them.
  if (new_listed && !listed) drop_commit_list();

  // 4. Each one renamed over its row file, the old file kept aside to be
  // freed later, in the background; then the removals.
  // A few old files are freed at once; only many are worth keeping aside.
  std::vector<file_job*> replacing;
  for (file_job& j : jobs) {
    if (j.written <= 0) continue;
    auto rit = j.owner->rows.find(j.id);
    if (j.id == 0 || (rit != j.owner->rows.end() && rit->second.on_disk)) replacing.push_back(&j);
  }
  int retired = -1;
  if (replacing.size() + removals.size() >= retire_from) {
    retired = row_file_io::open_retired_folder(true);
  }
  if (retired >= 0) {
    for (file_job* j : replacing) j->retired = row_file_io::retired_name();
  }
  rename_context renames{jobs.data(), retired};
  row_file_io::run_in_parallel(jobs.size(), helper_threads, rename_job, &renames);
  for (file_job& j : jobs) {
    if (j.written <= 0) continue;
    table& t = *j.owner;
    if (!j.renamed) {
      log_failed(t.name, j.target, false);
      fail_row(t, j.id);
      continue;
    }
    if (j.id == 0) {
      t.index_written = j.index_value;
      continue;
    }
    auto rit = t.rows.find(j.id);
    if (rit != t.rows.end()) {
      rit->second.dirty = 0;
      rit->second.on_disk = true;
    }
    t.unwritten.erase(j.id);
  }
  std::sort(removals.begin(), removals.end());
  removals.erase(std::unique(removals.begin(), removals.end()), removals.end());
  for (auto const& [t, id] : removals) {
    str path = t->path_of(id);
    if (retired < 0 || !row_file_io::retire_move(AT_FDCWD, path.c_str(), retired)) {
      remove_file(path, 1);
    }
  }

  // 5. The new names made durable; the list is done with.
  for (int folder : folders) {
    (void)row_file_io::flush_folder(folder);
    ::close(folder);
  }
  if (listed) drop_commit_list();
  // Old files of this batch, and any left by an earlier process, go away
  // in the background.
  if (retired < 0) retired = row_file_io::open_retired_folder(false);
  if (retired >= 0) {
    row_file_io::remove_retired_later(retired);
    ::close(retired);
  }
  return failed;
}

}  // namespace vantrel
