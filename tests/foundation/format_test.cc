#include "foundation/format.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::string bytes(str const& s) { return std::string(s.view()); }

TEST(str_format_conversions, table) {
  str empty;
  str ab("\x01\xab", 2);
  str lt("a<b");
  str quote("say \"hi\"\n");
  str name("x");
  struct row {
    str got;
    std::string want;
  };
  row const rows[] = {
      {str_format("%d%%", str::arg_int(50)), "50%"},
      {str_format("%%d"), "%d"},
      {str_format("%03d", str::arg_int(7)), "007"},
      {str_format("%03d", str::arg_int(1234)), "1234"},
      {str_format("%012d", str::arg_int(7)), "7"},
      {str_format("%05d", str::arg_int(-42)), "-0042"},
      {str_format("%5d", str::arg_int(-12)), "  -12"},
      {str_format("%2d", str::arg_int(5)), " 5"},
      {str_format("%1d", str::arg_int(123)), "123"},
      {str_format("%d", str::arg_int(-2147483647 - 1)), "-2147483648"},
      {str_format("%u", str::arg_unsigned_int(4294967295u)), "4294967295"},
      {str_format("%5u", str::arg_unsigned_int(7)), "7"},
      {str_format("%x", str::arg_int(0)), "0000"},
      {str_format("%x", str::arg_int(255)), "00FF"},
      {str_format("%x", str::arg_unsigned_int(65536)), "0000"},
      {str_format("%x", str::arg_unsigned_int(0x12345)), "2345"},
      {str_format("%04x", str::arg_int(0xA)), "000A"},
      {str_format("%h", str::arg_str(ab)), "01ab"},
      {str_format("%H", str::arg_str(ab)), "01AB"},
      {str_format("[%h]", str::arg_str(empty)), "[]"},
      {str_format("%c", str::arg_int(0x141)), "A"},
      {str_format("%c", str::arg_char('z')), "z"},
      {str_format("%c", str::arg_unsigned_char(0xE4)), "\xE4"},
      {str_format("a%cb", str::arg_int(0)), std::string("a\0b", 3)},
      {str_format("<%S>", str::arg_cstr(nullptr)), "<>"},
      {str_format("<%S>", str::arg_cstr("txt")), "<txt>"},
      {str_format("<%s>", str::arg_str(empty)), "<>"},
      {str_format("%s=%s", str::arg_str(name), str::arg_str(lt)), "x=a<b"},
      {str_format("%j", str::arg_str(empty)), "\"\""},
      {str_format("%j", str::arg_str(quote)), "\"say \\\"hi\\\"\\n\""},
      {str_format("%m", str::arg_str(lt)), "a&lt;b"},
      {str_format("100%"), "100"},
      {str_format("x%12"), "x"},
      {str_format("%q%s", str::arg_str(name)), "x"},
      {str_format("%-5d"), "5d"},
      {str_format("%ld", str::arg_int(1)), "d"},
      {str_format("Call port %d: %s %u", str::arg_int(3), str::arg_str(name),
                  str::arg_unsigned_int(9)),
       "Call port 3: x 9"},
  };
  for (row const& r : rows) EXPECT_EQ(bytes(r.got), r.want);
  EXPECT_TRUE(str_format(nullptr).empty());
}

}  // namespace
}  // namespace vantrel
