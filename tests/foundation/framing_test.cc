#include "foundation/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

std::string text(str const& s) { return std::string(s.view()); }

TEST(message_framing, header_block_and_body) {
  str buf("\r\n\r\nOPTIONS sip:a SIP/2.0\r\nl: 0\r\n\r\nrest");
  EXPECT_EQ(message_start(buf), 4);
  EXPECT_EQ(message_header_end(buf), static_cast<int>(buf.length()) - 4);
  EXPECT_EQ(text(message_header(buf)), "OPTIONS sip:a SIP/2.0\r\nl: 0\r\n\r\n");
  EXPECT_EQ(text(message_body(buf)), "rest");
  EXPECT_EQ(text(complete_message(buf, 1)), "OPTIONS sip:a SIP/2.0\r\nl: 0\r\n\r\n");

  for (char const* end : {"\n\n", "\r\r", "\r\n\r\n"}) {
    str b = str("A: 1") + str(end) + str("0123456789");
    EXPECT_EQ(text(message_body(b)), "0123456789") << end;  // whatever the length says
  }
  EXPECT_EQ(message_header_end(str("A: 1\r\n")), 0);
  EXPECT_TRUE(message_header(str("A: 1\r\n")).empty());
}

TEST(message_framing, content_length_table) {
  struct row {
    char const* buffer;
    int header_only;
    frame_result result;
    char const* message;
  };
  row const rows[] = {
      {"M\r\nContent-Length: 5\r\n\r\nabc", 1, frame_result::incomplete, ""},
      {"M\r\nContent-Length: 5\r\n\r\nabcde", 1, frame_result::complete,
       "M\r\nContent-Length: 5\r\n\r\nabcde"},
      {"M\r\nContent-Length: 5\r\n\r\nabcdefgh", 1, frame_result::complete,
       "M\r\nContent-Length: 5\r\n\r\nabcde"},
      {"M\r\nl: 0\r\n\r\nxy", 1, frame_result::complete, "M\r\nl: 0\r\n\r\n"},
      {"M\r\nL:0\r\n\r\nxy", 1, frame_result::complete, "M\r\nL:0\r\n\r\n"},
      {"M\r\ncontent-length :0\r\n\r\nxy", 1, frame_result::complete,
       "M\r\ncontent-length :0\r\n\r\n"},
      {"M\r\nContent-Length:\r\n 2\r\n\r\nxyz", 1, frame_result::complete,
       "M\r\nContent-Length:\r\n 2\r\n\r\nxy"},  // folded value
      {"M\r\nX: 1\r\n\r\nbody", 1, frame_result::complete, "M\r\nX: 1\r\n\r\n"},
      {"M\r\nX: 1\r\n\r\nbody", 0, frame_result::complete, "M\r\nX: 1\r\n\r\nbody"},
      {"M\r\nContent-Length: 2\r\nl: 2\r\n\r\nxy", 1, frame_result::complete,
       "M\r\nContent-Length: 2\r\nl: 2\r\n\r\nxy"},
      // Lengths that cannot be trusted end the stream.
      {"M\r\nContent-Length: -5\r\n\r\nxy", 1, frame_result::invalid, ""},
      {"M\r\nContent-Length: +5\r\n\r\nxy", 1, frame_result::invalid, ""},
      {"M\r\nContent-Length: 5x\r\n\r\nxy", 1, frame_result::invalid, ""},
      {"M\r\nContent-Length: 1 2\r\n\r\nxy", 1, frame_result::invalid, ""},
      {"M\r\nContent-Length: 99999999999999999999999\r\n\r\nxy", 1, frame_result::invalid, ""},
      {"M\r\nContent-Length: 4294967297\r\n\r\nxy", 1, frame_result::invalid, ""},
      {"M\r\nContent-Length: 40000000\r\n\r\nxy", 1, frame_result::invalid, ""},
      {"M\r\nContent-Length: 2\r\nl: 3\r\n\r\nxyz", 1, frame_result::invalid, ""},
  };
  for (row const& r : rows) {
    message_frame f = frame_message(str(r.buffer), r.header_only);
    EXPECT_EQ(f.result, r.result) << r.buffer;
    EXPECT_EQ(text(f.message), r.message) << r.buffer;
    if (f.result == frame_result::complete) {
      EXPECT_EQ(f.consumed, f.message.length());
    }
  }
  EXPECT_EQ(frame_message(str("M\r\nContent-Length: 200\r\n\r\n"), 1, 100).result,
            frame_result::invalid);
  EXPECT_EQ(frame_message(str('x', 200), 1, 100).result, frame_result::invalid);
  EXPECT_EQ(frame_message(str('x', 50), 1, 100).result, frame_result::incomplete);
  // Blank bytes before the message: consumed with it, not part of it, and
  // the length counted from the message's own header end.
  message_frame const after_blanks = frame_message(str("\r\n \r\nM\r\nl: 1\r\n\r\nxy"), 1);
  EXPECT_EQ(after_blanks.result, frame_result::complete);
  EXPECT_EQ(text(after_blanks.message), "M\r\nl: 1\r\n\r\nx");
  EXPECT_EQ(after_blanks.consumed, 5 + after_blanks.message.length());
}

// Reads every message from a stream that arrives in the given pieces.
std::vector<std::string> read_stream(std::vector<std::string> const& pieces, bool* invalid) {
  std::vector<std::string> out;
  str buffer;
  *invalid = false;
  for (std::string const& piece : pieces) {
    buffer += str(piece);
    for (;;) {
      message_frame f = frame_message(buffer, 1);
      if (f.result == frame_result::invalid) *invalid = true;
      if (f.result != frame_result::complete) break;
      out.push_back(text(f.message));
      buffer = buffer.midstr(f.consumed);
    }
  }
  return out;
}

TEST(message_framing, stream_cut_at_every_position) {
  std::string const messages[] = {
      "INVITE sip:b@x SIP/2.0\r\nContent-Length: 9\r\n\r\nv=0\r\no=\r\n",
      "OPTIONS sip:x SIP/2.0\r\nl:0\r\n\r\n",
      "GET / HTTP/1.1\nHost: x\n\n",
      "SIP/2.0 200 OK\r\ncontent-length : 4\r\n\r\n\r\n\r\n",
      "NOTIFY sip:x SIP/2.0\r\nX: y\r\n\r\n",
  };
  std::string stream = "\r\n\r\n";  // keep-alive line breaks in front
  for (std::string const& m : messages) stream += m + (m[0] == 'O' ? "\r\n" : "");
  bool invalid = false;
  std::vector<std::string> whole = read_stream({stream}, &invalid);
  ASSERT_FALSE(invalid);
  ASSERT_EQ(whole.size(), std::size(messages));
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i], messages[i]);

  for (size_t cut = 1; cut < stream.size(); ++cut) {
    auto got = read_stream({stream.substr(0, cut), stream.substr(cut)}, &invalid);
    EXPECT_EQ(got, whole) << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(read_stream(bytes, &invalid), whole);
}

}  // namespace
}  // namespace vantrel
