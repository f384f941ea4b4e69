// The hook groups of the external-call application, made with the stand-ins.

#include "routing/extcall/neighbours.h"

#include "routing/extcall/internal/standins.h"

namespace vantrel {

namespace {

extcall_prompts_hooks const prompts_standins{
    .find_cell_phone_owner = extcall_standin_find_cell_phone_owner,
    .say_decimal = extcall_standin_say_decimal,
    .say_digits = extcall_standin_say_digits,
    .press_digit_prompt = extcall_standin_press_digit_prompt,
    .is_dial_string = extcall_standin_is_dial_string,
};

extcall_features_hooks const features_standins{
    .add_wakeup_element = extcall_standin_add_wakeup_element,
};

}  // namespace

hook_set<extcall_prompts_hooks> extcall_prompts_hook(prompts_standins);
hook_set<extcall_features_hooks> extcall_features_hook(features_standins);

void reset_extcall_hooks() {
  extcall_prompts_hook.reset();
  extcall_features_hook.reset();
  extcall_standin_wakeups.clear();
}

}  // namespace vantrel
