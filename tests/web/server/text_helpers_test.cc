// Telephone numbers in global form and the letter bar chart (read back by
// python3 as a BMP file).
#include "web/server/text_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "config/schema.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;

// Records what reaches the domain's number conversion.
str marked_global(int domain, str const& number) {
  return str_format("%d:%s", str::arg_int(domain), str::arg_str(number));
}

TEST(web_server_text_helpers, clean_phone_number) {
  struct {
    char const* in;
    char const* out;
  } const rows[] = {
      {"+1 (978) 555-0100", "7:+19785550100"},
      {"030/1234.56", "7:030123456"},
      {"", "7:"},
      {"555 CALL", "555 CALL"},  // letters: unchanged, not converted
      {"1+2", "1+2"},            // a '+' after the first byte
      {"*72", "*72"},
      {"12#", "12#"},
      {"100@pbx", "100@pbx"},
      {"++1", "++1"},
  };
  {
    testing_numbers::saved_number_forms saved;
    install_entry(provisioning_hook, &provisioning_hooks::global_number_of_domain, marked_global);
    for (auto const& r : rows) EXPECT_EQ(s(clean_phone_number(7, str(r.in))), r.out) << r.in;
  }

  // With the domain's own codes the cleaned number reaches the global form.
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  int const us = testing_rows::make_domain("us.example");
  tables::domains.set(us, "country_code", "1", true);
  EXPECT_EQ(s(clean_phone_number(us, str("+1 (978) 555-0100"))), "+19785550100");
  EXPECT_EQ(s(clean_phone_number(us, str("(978) 555-0100"))), "+19785550100");
}

TEST(web_server_text_helpers, letter_bar_chart_read_by_python) {
  testing_config::temp_workdir dir;
  auto write = [&](char const* name, char const* word) {
    str const image = letter_bar_chart(str(word));
    std::ofstream out(dir.path + "/" + name, std::ios::binary);
    out.write(image.c_str(), image.length());
  };
  write("abz.bmp", "abz");
  write("cb.bmp", "cb");
  write("low.bmp", "A\x80" "a");
  // Width, height, then per column its height and colour (r, g, b) as
  // python reads them from the BMP file.
  std::string const script =
      "import struct, sys\n"
      "for name in sys.argv[1:]:\n"
      "    b = open(name, 'rb').read()\n"
      "    off, = struct.unpack_from('<I', b, 10)\n"
      "    w, h = struct.unpack_from('<ii', b, 18)\n"
      "    bits, = struct.unpack_from('<H', b, 28)\n"
      "    pal = [b[54 + 4 * i: 57 + 4 * i] for i in range(16)]\n"
      "    stride = (w * bits + 31) // 32 * 4\n"
      "    def px(x, y):\n"
      "        v = b[off + y * stride + x // 2]\n"
      "        return v >> 4 if x % 2 == 0 else v & 15\n"
      "    out = ['%dx%d' % (w, h)]\n"
      "    for x in range(w):\n"
      "        col = [px(x, y) for y in range(h)]\n"
      "        n = sum(1 for c in col if c != 0)\n"
      "        bottom = col[:n] == [col[0]] * n and all(c == 0 for c in col[n:])\n"
      "        blue, green, red = pal[col[0]] if n else (255, 255, 255)\n"
      "        out.append('%d:%d,%d,%d%s' % (n, red, green, blue, '' if bottom else '!'))\n"
      "    print(' '.join(out))\n";
  std::ofstream(dir.path + "/read.py") << script;
  std::string const d = dir.path + "/";
  std::string const out = testing_config::run_command("python3 " + d + "read.py " + d +
                                                      "abz.bmp " + d + "cb.bmp " + d + "low.bmp");
  // abz; then the first column blue; bytes up to 'a' give empty columns and
  // the least height.
  EXPECT_EQ(out,
            "3x25 0:255,255,255 1:0,255,0 25:0,255,0\n"
            "2x2 2:0,0,255 1:0,255,0\n"
            "3x1 0:255,255,255 0:255,255,255 0:255,255,255\n");
}

}  // namespace
}  // namespace vantrel
