// The codec registry, payload-type maps and the default preference list.
#include "media/codecs/codec_numbers.h"

#include <atomic>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/mutex.h"

namespace vantrel {

namespace {

struct builtin_codec {
  char const* name;
  int number;
  int payload_type;  // in the default map; -1: none
};

// Registration order gives the numbers 1 to 9.
constexpr builtin_codec builtins[] = {
    {"telephone-event/8000", codec_telephone_event, 101},
    {"PCMU/8000", codec_pcmu, 0},
    {"PCMA/8000", codec_pcma, 8},
    {"GSM/8000", codec_gsm, 3},
    {"G726-32/8000", codec_g726, 2},
    {"G722/8000", codec_g722, 9},
    {"G729/8000", codec_g729, 18},
    {"CN/8000", codec_cn, 13},
    {"L16/8000", codec_l16, -1},
};

// Leaf lock of the two registry maps and the counter.
mutex registry_mutex;
std::map<str, int> name_map;    // normalised name -> number; guarded by registry_mutex
std::map<int, str> number_map;  // number -> name as first passed; guarded by registry_mutex
int next_number = 1;            // guarded by registry_mutex
std::atomic<bool> refusal_logged{false};

// "pcmu/8000/1" -> "pcmu/8000"; "g729a/8000" -> "g729/8000".
str normalise(str const& name) {
  str key = name.to_lower();
  if (!key.word(2, '/').empty()) key = key.word(0, '/') + "/" + key.word(1, '/');
  if (key == "g729a/8000") key = "g729/8000";
  return key;
}

int register_nolock(str const& key, str const& name) {
  int const number = next_number++;
  name_map[key] = number;
  number_map[number] = name;
  return number;
}

// The nine built-ins come first, whoever asks first.
void seed_nolock() {
  if (next_number != 1) return;
  for (auto const& b : builtins) register_nolock(normalise(str(b.name)), str(b.name));
}

}  // namespace

codec_map default_codec_map;

int codec_number(str const& name) {
  str const key = normalise(name);
  {
    mutex_guard guard(registry_mutex, "codec_number", __LINE__);
    seed_nolock();
    auto it = name_map.find(key);
    if (it != name_map.end()) return it->second;
    if (static_cast<int>(name_map.size()) < codec_registry_max && name.length() <= codec_name_max) {
      return register_nolock(key, name);
    }
  }
  if (!refusal_logged.exchange(true)) {
    log_line(log_media, 2,
             str_format("Codecs: Not registering codec %s: the registry is full or the name is too long",
                        str::arg_str(name)));
  }
  return codec_none;
}

str codec_name(int number) {
  mutex_guard guard(registry_mutex, "codec_name", __LINE__);
  seed_nolock();
  auto it = number_map.find(number);
  return it == number_map.end() ? str() : it->second;
}

int codec_registry_size() {
  mutex_guard guard(registry_mutex, "codec_registry_size", __LINE__);
  seed_nolock();
  return static_cast<int>(name_map.size());
}

void codec_registry_reset() {
  mutex_guard guard(registry_mutex, "codec_registry_reset", __LINE__);
  name_map.clear();
  number_map.clear();
  next_number = 1;
  seed_nolock();
  refusal_logged = false;
}

// ---- payload-type maps ----------------------------------------------------------

void codec_map::add(int payload_type, int codec) {
  if (codec < 0) return;
  payload_types[payload_type] = codec;
  codecs[codec] = payload_type;
}

int codec_map::codec_of(int payload_type) const {
  auto it = payload_types.find(payload_type);
  return it == payload_types.end() ? codec_none : it->second;
}

int codec_map::payload_type_of(int codec) const {
  auto it = codecs.find(codec);
  return it == codecs.end() ? -1 : it->second;
}

void codec_map::clear() {
  payload_types.clear();
  codecs.clear();
  order.clear();
}

int default_codec_of(int payload_type) { return default_codec_map.codec_of(payload_type); }

int default_payload_type_of(int codec) { return default_codec_map.payload_type_of(codec); }

codec_list default_codec_list() { return default_codec_map.order; }

// ---- preference words -----------------------------------------------------------

int parse_codec_word(str const& word) {
  if (word.is_number()) return default_codec_of(word.to_int());
  str w = word.to_lower();
  if (w == "g729a") w = "g729";
  {
    mutex_guard guard(registry_mutex, "parse_codec_word", __LINE__);
    seed_nolock();
    // Key order: "g722" finds "g722/16000" before "g722/8000" when both exist.
    for (auto const& [key, number] : name_map) {
      if (key.word(0, '/') == w) return number;
    }
  }
  struct alias {
    char const* word;
    int number;
  };
  static constexpr alias aliases[] = {{"ulaw", codec_pcmu}, {"alaw", codec_pcma},     {"gsm", codec_gsm},
                                      {"cn", codec_cn},     {"g729", codec_g729},     {"g726-32", codec_g726},
                                      {"g722", codec_g722}, {"l16", codec_l16}};
  for (auto const& a : aliases) {
    if (w == a.word) return a.number;
  }
  return codec_none;
}

void build_default_codec_list() {
  codec_list& list = default_codec_map.order;
  list.clear();
  str const blanks(" \t\r\n");
  str text = ctrl_read_registry(setting::codec_preference).trim(blanks);
  while (!text.empty()) {
    str const word = text.word(0, ' ');
    text = text.words_from(1, ' ').trim(blanks);
    int const number = parse_codec_word(word);
    if (number < 0) continue;
    list.push_back(number);
  }
  list.push_back(codec_telephone_event);
}

void init_codec_table() {
  (void)codec_registry_size();  // registers the nine built-ins
  static constexpr int static_order[] = {codec_pcmu, codec_pcma, codec_gsm, codec_g726,
                                         codec_g722, codec_telephone_event, codec_g729, codec_cn};
  for (int number : static_order) {
    for (auto const& b : builtins) {
      if (b.number == number) default_codec_map.add(b.payload_type, number);
    }
  }
  build_default_codec_list();
}

}  // namespace vantrel
