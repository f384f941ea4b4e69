#pragma once
// Codec numbers: the registry of rtpmap names (name to number and back), the
// nine built-in codecs, payload-type maps (`codec_map`), the global default
// map with the static payload types, and the default preference list built
// from the setting `codec_preference`.
// Thread-safety: the registry has its own leaf mutex, so any thread may look
// names and numbers up. `default_codec_map` and the `codec_map` of a call leg
// belong to the engine half: use them under `srv_run_mutex` (or at start-up).

#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// 16-bit signed linear samples at 8 kHz: no coding. Never given to a name.
inline constexpr int codec_linear = 0;
// The built-in codecs. The registry hands them the numbers 1 to 9 before any
// other name, so these constants hold from the first lookup on.
inline constexpr int codec_telephone_event = 1;  // "telephone-event/8000"
inline constexpr int codec_pcmu = 2;             // "PCMU/8000"
inline constexpr int codec_pcma = 3;             // "PCMA/8000"
inline constexpr int codec_gsm = 4;              // "GSM/8000"
inline constexpr int codec_g726 = 5;             // "G726-32/8000"
inline constexpr int codec_g722 = 6;             // "G722/8000"
inline constexpr int codec_g729 = 7;             // "G729/8000"
inline constexpr int codec_cn = 8;               // "CN/8000"
inline constexpr int codec_l16 = 9;              // "L16/8000"
// No codec, in every lookup result.
inline constexpr int codec_none = -1;

// The registry refuses new names once it holds this many, and names longer
// than `codec_name_max` characters: peers cannot make it grow without bound.
inline constexpr int codec_registry_max = 1000;
inline constexpr int codec_name_max = 64;

// The number of an rtpmap name with clock rate and optional channel count
// ("PCMU/8000", "G726-32/8000/1"); compared without regard to case, the
// channel count ignored, "G729A" read as "G729". A new name is registered
// and keeps its number until the process ends. -1 when a new name is refused
// (registry full or name too long; logged once).
int codec_number(str const& name);
// The name of a number exactly as first registered; "" for 0 and for numbers
// never given.
str codec_name(int number);
// Number of names in the registry (the nine built-ins included).
int codec_registry_size();
// Forgets every name but the nine built-ins (tests only).
void codec_registry_reset();

// Codec numbers in preference order, most preferred first; duplicates allowed.
using codec_list = std::vector<int>;

// The payload-type mapping of one call leg, both ways, and an order list.
class codec_map {
 public:
  // payload type -> codec and codec -> payload type, replacing earlier values
  // under those two keys. Codec -1 (a refused name) is ignored.
  void add(int payload_type, int codec);
  // -1 when unknown.
  int codec_of(int payload_type) const;
  int payload_type_of(int codec) const;
  void clear();

  std::map<int, int> payload_types;  // payload type -> codec number
  std::map<int, int> codecs;         // codec number -> payload type
  codec_list order;
};

// The static payload types and the default preference list (order). Guarded
// by srv_run_mutex.
extern codec_map default_codec_map;
int default_codec_of(int payload_type);
int default_payload_type_of(int codec);
// A copy of the default preference list.
codec_list default_codec_list();

// The codec named by one word of a preference text: a payload-type number
// (through the default map), a name before its "/" ("pcmu", "g722"), or one
// of the aliases ulaw, alaw, gsm, cn, g729, g726-32, g722, l16; -1 otherwise.
int parse_codec_word(str const& word);
// Rebuilds the default preference list from the setting `codec_preference`;
// telephone-event always comes last. The caller holds srv_run_mutex.
void build_default_codec_list();
// Start-up: the nine built-ins, the static payload types and the default
// list. Runs once, after the settings load and before the engine threads.
void init_codec_table();

}  // namespace vantrel
