// str_format: literal runs are appended in one piece; each conversion builds
// its text and appends it.
#include "foundation/format.h"

#include <cstdarg>

#include "foundation/encoding.h"
#include "foundation/json_escape.h"
#include "foundation/xml.h"

namespace vantrel {

str str_format(char const* format, ...) {
  str out;
  if (!format) return out;
  va_list ap;
  va_start(ap, format);
  char const* p = format;
  while (*p) {
    char const* run = p;
    while (*p && *p != '%') ++p;
    if (p > run) out.append(run, static_cast<int>(p - run));
    if (!*p) break;
    ++p;  // the '%'
    bool zero = *p == '0';
    int width = 0;
    while (*p >= '0' && *p <= '9') {
      if (width < 1000) width = width * 10 + (*p - '0');
      ++p;
    }
    char conv = *p;
    if (!conv) break;  // a '%' or its width at the end appends nothing
    ++p;
    switch (conv) {
      case 'd': {
        int v = va_arg(ap, int);
        if (zero) {
          out += str(v, width);
        } else {
          str digits(v, 0);
          if (width > digits.length()) out += str(' ', width - digits.length());
          out += digits;
        }
        break;
      }
      case 'u':
        out += str(va_arg(ap, unsigned), 0);
        break;
      case 'c':
        out += static_cast<char>(va_arg(ap, int) & 0xFF);
        break;
      case 's': {
        str const* s = va_arg(ap, str const*);
        if (s) out += *s;
        break;
      }
      case 'S': {
        char const* s = va_arg(ap, char const*);
        if (s) out += s;
        break;
      }
      case 'x': {
        static char const hex[] = "0123456789ABCDEF";
        unsigned v = va_arg(ap, unsigned);
        char buf[4] = {hex[(v >> 12) & 15], hex[(v >> 8) & 15], hex[(v >> 4) & 15], hex[v & 15]};
        out.append(buf, 4);
        break;
      }
      case 'h':
      case 'H': {
        str const* s = va_arg(ap, str const*);
        if (s) out += bytes_to_hex(*s, conv == 'H');
        break;
      }
      case 'm': {
        str const* s = va_arg(ap, str const*);
        if (s) out += xml_escape(*s);
        break;
      }
      case 'j': {
        str const* s = va_arg(ap, str const*);
        out += '"';
        if (s) out += json_escape(*s);
        out += '"';
        break;
      }
      case '%':
        out += '%';
        break;
      default:
        // Unknown conversions append nothing and take no argument.
        break;
    }
  }
  va_end(ap);
  return out;
}

}  // namespace vantrel
