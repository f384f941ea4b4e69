#pragma once
// Turning the content of a row file into the compact cells of a new row
// (config/internal/row_cells.h) on the threads that read a table's folder.
// Column names are looked up in a copy of the table's column list made
// before the threads start, and enciphered values are deciphered with a key
// expanded before; nothing is allocated and nothing shared is written, so
// any number of threads may use one context at once.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {
class aes;
}

namespace vantrel::row_prepare {

struct context {
  // (column name, position), sorted by name as the table orders them.
  std::vector<std::pair<std::string_view, int>> columns;
  // The column cipher (key set, CFB mode), or null when no key may be had
  // now: a file with an enciphered value then goes to the caller.
  aes const* cipher = nullptr;
};

// Packs the row file `content` into `out` (at most `capacity` bytes) as the
// cells table::read_row_content gives a new row: the packed length, or -1
// when the file needs that reader itself (any form but TLVB and the XML
// form this system writes, entities, an enciphered value that needs a key
// the context lacks, a damaged TLVB file, more values than fit).
// `deciphered` is set when an enciphered value was deciphered.
long pack(context const& c, std::string_view content, char* out, size_t capacity,
          bool& deciphered);

// As `pack`, but enciphered values stay as the file stores them: their
// positions go to `sealed` (at most `most_sealed`, their number to
// `sealed_count`). Needs no key; -1 as `pack` for a file it cannot take.
long pack_stored(context const& c, std::string_view content, char* out, size_t capacity,
                 uint16_t* sealed, size_t most_sealed, size_t& sealed_count);

// The cells a row gets from stored cells: the values at the `sealed`
// positions deciphered (as `pack` does). -1 when the stored cells are not
// well formed (positions ascending below `columns`, lengths inside), a
// sealed value needs the key the context lacks, or `out` is too small.
long unseal(context const& c, std::string_view stored, uint16_t const* sealed, size_t sealed_count,
            int columns, char* out, size_t capacity, bool& deciphered);

}  // namespace vantrel::row_prepare
