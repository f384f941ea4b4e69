#pragma once
// The web dictionary: every translatable text of the pages, e-mails, phone
// menus and messages in all languages, addressed by a file (a page or
// template; the empty name is the common file), an item key and a language
// code. Read from one tab-separated file at start-up, looked up with a fixed
// chain of fallbacks, changed by administrators one entry at a time (each
// change also goes to the dictionary service) and written back whole.
// Upper layers call translate, translate_if_found and translate_for_session
// directly; lower layers reach translate through the hooks the web server
// installs (routing's outbound_web_hook, the server core's
// timezone_translate).
// Threads: ctrl_run_mutex held (main thread, control timer thread,
// start-up). No lock of its own.

#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// One file of the dictionary.
class class_dictionary {
 public:
  // One item: its text per language column. May be shorter than the number
  // of languages; a missing or empty text means no text in that language.
  class class_file {
   public:
    std::vector<str> texts;
  };
  std::map<str, class_file> items;  // item key -> item
};

class class_language {
 public:
  std::map<str, class_dictionary> files;  // file name -> file ("" common)
  std::map<str, int> languages;           // language code -> column
};

extern class_language web_dictionary;

// The address of the dictionary service that takes uploads and hands out
// the newest translations. Empty: there is none, nothing is sent (each
// attempt logs "HTTP address is empty"). Tests point it at a local peer.
extern str dictionary_service_url;
// What identifies this installation to the service ("user" of an upload).
extern str dictionary_service_user;

// The versioned dictionary file that save_dictionary writes into the web
// folder and load_dictionary reads first: "dict-<version>.txt".
str dictionary_file_name();

// The text slot of file, item and language. Without create nothing changes
// and a miss gives a shared empty text that must not be written. With
// create, what is missing is added (a new language takes the next column)
// and the item is grown to the number of languages; the slot is writable
// until the next dictionary operation. `found`: the slot is not empty.
str& dict_find(str const& file, str const& item, str const& language, bool create, bool& found);
// The text by the fallback chain (the file, the "file#entry" form of the
// item, the common file; then the same in English); "{}" gives the empty
// text. A miss logs "Dictionary: Item ..." and gives the empty text. An
// empty language is "en".
str dict_lookup(str const& file, str const& item, str const& language);
str translate(str const& file, str const& item, str const& language);
// The exact hit only ("{}" as empty), no fallbacks, no log.
str translate_if_found(str const& file, str const& item, str const& language);
// In the language of the session (its "langsel"; "en" without one). An
// item with a second blank-separated word is expanded with the session's
// page variables (translate_with_args).
str translate_for_session(str const& session_id, str const& file, str const& item);
// `item` is a key followed by page-variable names: the key's text with
// placeholder "{n}" replaced by the value of the (n+1)-th name, for n = 0,
// 1, ... until a placeholder is absent (later ones stay untouched).
str translate_with_args(str const& file, str const& item, str const& language,
                        std::map<str, str> const& variables);
// Stores a text (creating what is missing); an empty language is "en".
void dict_set(str const& file, str const& item, str const& language, str const& text);
// Whether a file name, item key or language code can be written into the
// dictionary file, where it stands unquoted: no TAB, CR, LF or double
// quote, which would shift the cells and rows that follow.
bool dictionary_name_storable(str const& name);
// With upload: sends the change to the dictionary service, stores it and
// saves the dictionary file; without: stores it only.
void store_translation(str const& file, str const& entry, str const& language, str const& text,
                       int upload);

// Asks the service for its newest translations; the answer is merged in
// memory (latest_translations_received) until the next save.
void fetch_latest_translations();
void latest_translations_received(int status, str const& body);

// Writes the whole dictionary to the versioned file in the web folder
// (through a temporary file and a rename); 0 when it could not be written
// (logged), the dictionary in memory unchanged.
int save_dictionary();
// Replaces the dictionary by the versioned file, else by `fallback` (both
// through the file lookup at system level), and stores the header's
// language codes in the setting languages_web.
void load_dictionary(str const& fallback);

}  // namespace vantrel
