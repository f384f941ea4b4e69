// The dictionary's JSON actions while the dictionary is not built: the
// answer of a refused list (the code, text and reply as they came in).
#include "web/server/dictionary_actions.h"

namespace vantrel {

void json_dict_load(str const&, json const&, int&, str&, str&) {}

void json_dict_save(str const&, json const&, int&, str&, str&) {}

}  // namespace vantrel
