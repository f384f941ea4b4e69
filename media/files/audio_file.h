#pragma once
// `read_file` turns a WAV file (or generated silence) into 16-bit linear
// samples at 8 kHz, 10 ms at a time; `write_file` turns such samples into a
// WAV file of code 1, 7 or 49. Neither touches the disk: the reader takes the
// whole content from the read cache, the writer hands its data to the
// audio-file thread in append requests.
// Thread-safety: each object belongs to one call leg or conference and is
// used on the media thread only.

#include <bit>
#include <list>

#include "foundation/str.h"
#include "media/codecs/gsm0610.h"

namespace vantrel {

// 1 when stored samples must be byte-swapped (big-endian host).
inline constexpr int host_swap = std::endian::native == std::endian::big ? 1 : 0;

class read_file {
 public:
  read_file() = default;
  read_file(read_file const&) = default;
  read_file& operator=(read_file const&) = default;
  ~read_file();

  // Closes the current file first. "space" followed by a number N > 0 opens
  // N x 100 ms of silence; any other name is loaded through the read cache
  // (`keep`: stay cached after the last close). An empty name is logged.
  void open(str const& file_name, int keep);
  // Posts the close of a cached file and clears the reader.
  void close();
  void clear();
  // Finds the content in the read cache and reads its header.
  void read_header();
  // The next n bytes of samples (n is 160 in every caller); n zero bytes while
  // paused or loading; an empty text at the end of the data.
  str read(int n);
  // Moves forward by whole 10 ms units (40 ms for GSM), within the data.
  void skip(int milliseconds);
  // Back to the start (pending GSM samples are handed out first).
  void rewind();
  int duration_ms() const;
  void set_step(int s) { step = s; }
  bool is_open() const { return !name.empty(); }
  bool available() const { return is_open() && loaded; }

  str name;          // "space" for silence; empty when closed
  str content;       // the whole file, shared with the read cache
  int loaded = 0;    // content arrived and its header was read
  int length = 0;    // data length in bytes
  int offset = 0;    // offset of the data in the content
  int position = 0;  // byte position within the data
  int step = 1;      // 1 normal, 0 paused, > 1 faster, < 0 backwards
  int code = 0;      // format code; 255 for silence
  str pending;       // GSM: decoded samples not yet handed out
  int swap = host_swap;
  gsm_decoder gsm;  // WAV49 blocks

 private:
  void move(int bytes);
  // The n data bytes at the position, or empty when they are not all there.
  str data_at(int n) const;
};

class write_file {
 public:
  write_file() = default;
  write_file(write_file const&) = default;
  write_file& operator=(write_file const&) = default;
  ~write_file();

  // Closes any recording, then records into `file_name` with `code` (1, 7
  // or 49) for at most `max_seconds`. With `resume` set an existing file of
  // non-zero size is continued (no new header).
  void open(str const& file_name, int code, int max_seconds, int resume);
  // Offers 10 ms of samples. The first 410 bytes offered are dropped and the
  // last 12 chunks (120 ms) are held back, so the key press or hang-up that
  // ends a recording is not in it.
  void write(str const& chunk);
  // Hands the collected data to the audio-file thread as the final append.
  void close();
  void clear();
  bool is_open() const { return !name.empty(); }

  int offered = 0;       // bytes offered since cleared
  int written = 0;       // data bytes handed to the audio-file thread
  int enabled = 1;       // recording accepted
  int limit = 0;         // maximum duration in 10 ms units
  int units = 0;         // 10 ms units stored
  str name;              // empty when no recording is open
  str collected;         // encoded bytes not yet handed over
  std::list<str> delay;  // chunks held back
  int code = 0;
  int first = 1;        // the next append starts the file
  int resume_file = 0;  // the next append is the first to continue an existing file
  int swap = host_swap;
  str gsm_input;  // GSM: samples short of a 40 ms block
  gsm_encoder gsm;

 private:
  void store(str const& chunk);
};

}  // namespace vantrel
