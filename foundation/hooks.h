#pragma once
// Hook groups: how a lower layer calls into a higher one. The layer that
// calls declares one small struct of function pointers per owner (the folder
// that will provide the functions) and one `hook_set` of it, made with the
// defaults: stand-ins under names of their own, or null where the step is
// simply skipped while the owner is absent. The owner fills the whole struct
// in its `install_<owner>_hooks()`, which the program's main calls before
// any thread starts; every call goes through `call_hook`, which falls back
// to the default of an entry the owner left null. Installed sets are read
// without a lock afterwards.
//
//   struct web_hooks { str (*get_file)(str const& name); ... };
//   extern hook_set<web_hooks> web_hook;                  // in the caller
//   str text = call_hook(web_hook, &web_hooks::get_file, name);
//   void install_web_hooks() { web_hook.install({.get_file = web_get_file}); }

#include <type_traits>
#include <utility>

namespace vantrel {

template <class group>
class hook_set {
 public:
  constexpr hook_set() = default;
  explicit constexpr hook_set(group const& defaults) : defaults_(defaults) {}

  // Replaces the installed entries whole; null entries fall back to the
  // defaults. Called before threads start (tests may call it any time they
  // run alone).
  void install(group const& hooks) { installed_ = hooks; }
  // Back to the defaults alone.
  void reset() { installed_ = group{}; }

  group const& installed() const { return installed_; }
  group const& defaults() const { return defaults_; }

 private:
  group installed_{};
  group defaults_{};
};

// Installs one entry and keeps the others as installed: for a group that
// several owners fill entry by entry.
template <class group, class function>
void install_entry(hook_set<group>& set, function group::*entry, function f) {
  group hooks = set.installed();
  hooks.*entry = f;
  set.install(hooks);
}

// The function an entry calls: the installed one, else the default, else
// null.
template <class group, class function>
function hook_function(hook_set<group> const& set, function group::*entry) {
  function f = set.installed().*entry;
  return f ? f : set.defaults().*entry;
}

// 1 when the entry has an installed function or a default.
template <class group, class function>
bool hook_present(hook_set<group> const& set, function group::*entry) {
  return hook_function(set, entry) != nullptr;
}

// Calls an entry: the installed function, else the default; with neither,
// a void entry does nothing and any other gives a value-initialised result.
template <class group, class result, class... parameters, class... arguments>
result call_hook(hook_set<group> const& set, result (*group::*entry)(parameters...),
                 arguments&&... args) {
  result (*f)(parameters...) = hook_function(set, entry);
  if (f) return f(std::forward<arguments>(args)...);
  if constexpr (!std::is_void_v<result>) return result{};
}

}  // namespace vantrel
