#pragma once
// Which words of a configured prompt sequence a player may hand to a call
// leg. Words come from account columns, IVR services and uploads, so a word
// could otherwise name another tenant's message or any file of the host.
//
// A word passes when it is a pause ("spaceN") or a prompt ("$a/", "$t/",
// "$m/" or "audio_<code>/" and a bare file name), or a recording the scope
// may play:
//   domain   (attendant, IVR node; `id` is the domain): the per-account
//            recordings of the domain's accounts (att, ivr, acd, pag,
//            personal, name, ringback), a path an `audiofiles` row of the
//            domain names, and its call recordings under
//            recordings/<domain name>/;
//   owner    (a mailbox greeting; `id` is the account): that account's own
//            per-account recordings only.
// Message and comment files, absolute paths and ".." never pass. Called
// under ctrl_run_mutex (reads users, domains and audiofiles).

#include "foundation/str.h"

namespace vantrel {

enum class prompt_scope { domain, owner };

bool prompt_word_allowed(str const& word, prompt_scope scope, int id);

// The sequence with every refused word left out, each logged as
// "Prompt word %s refused" (application log, level 4, also in the domain's
// log).
str allowed_prompt_words(str const& sequence, prompt_scope scope, int id);

}  // namespace vantrel
