// Telephone numbers in global form, the letter bar chart and the form
// handler's switches.
#include "web/server/text_helpers.h"

#include "server/bmp_image.h"
#include "server/hooks.h"

namespace vantrel {

str clean_phone_number(int domain, str const& number) {
  str cleaned;
  for (int i = 0; i < number.length(); i++) {
    int const c = number[i];
    if (c >= '0' && c <= '9') {
      cleaned += static_cast<char>(c);
    } else if (c == '+' && i == 0) {
      cleaned += '+';
    } else if (c == '-' || c == '(' || c == ')' || c == ' ' || c == '/' || c == '.') {
      continue;
    } else {
      return number;
    }
  }
  return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain,
                   cleaned);
}

str letter_bar_chart(str const& word) {
  int const width = word.length();
  int height = 1;
  for (int i = 0; i < width; i++) {
    int const v = static_cast<signed char>(word[i]) - 'a';
    if (v > height) height = v;
  }
  bmp_image image;
  image.create(width, height, 4);
  image.set_color(0, 255, 255, 255);  // white
  image.set_color(1, 0, 0, 0);        // black
  image.set_color(2, 255, 0, 0);      // blue (the colour bytes are blue, green, red)
  image.set_color(3, 0, 255, 0);      // green
  for (int j = 0; j < width; j++) {
    int const v = word[j] - 'a';
    if (v > 0 && v <= height) image.vertical_line(j, 0, j == 0 ? 2 : 3, v);
  }
  return image.write();
}

void admin_action_done() {}

int file_fields_enabled(http_request const&, str const&) { return 0; }

}  // namespace vantrel
