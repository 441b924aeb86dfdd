/*
 * Checks what ParseHttpRequest makes of a request's header section: complete, incomplete, bad, too
 * large or not implemented. Most input goes through ParseInPieces, which calls the parser on a
 * growing prefix of the bytes, as a connection's buffer would fill, until it gives a verdict or
 * the bytes run out. The scan state and the request are carried from call to call, so a verdict
 * must not depend on where the reads fall. The last test works the other way: it takes finished
 * requests off the front of one buffer and starts each parse afresh.
 */
#include "http_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the last call to the parser left behind. The request's fields and consumed are worth
// reading only when result is kComplete.
struct Parsed {
  HttpParse result;
  HttpRequest request;
  size_t consumed = 0;
};

// Parses `bytes` as they would come in `piece`-byte reads, the buffer growing with each.
Parsed ParseInPieces(const std::string& bytes, size_t piece) {
  Parsed parsed;
  // One scan serves all the calls for a request, since each sees the same bytes from the start
  // with more at the end.
  HttpScan searched;
  // The loop has no condition of its own and ends by the return below. Clipping to the size makes
  // the last step land on it exactly: 12 bytes in pieces of 7 give ends of 7 and 12. A piece must
  // be at least 1, or the end would not move.
  for (size_t end = std::min(piece, bytes.size());; end = std::min(end + piece, bytes.size())) {
    parsed.result = ParseHttpRequest(std::string_view(bytes).substr(0, end), searched,
                                     parsed.request, parsed.consumed);
    if (parsed.result != HttpParse::kIncomplete || end == bytes.size()) return parsed;
  }
}

// Each line is two bytes, so half of kMaxHeaderBytes in lines comes to the whole bound.
std::string Blank(size_t lines) {
  std::string blank;
  for (size_t i = 0; i < lines; ++i) blank += "\r\n";
  return blank;
}

TEST(HttpRequestTest, GoodAndBadRequests) {
  const std::string host = "Host: 127.0.0.1:8080\r\n";
  // Inputs with a zero byte are built with their length (6 and 28), since a plain literal would
  // stop at the zero. Near the bound, the empty lines alone stay about 16 bytes under it and the
  // 40-byte request after them goes over. Two other cases pass it without ever ending their
  // headers, and must be refused rather than waited on.
  struct Case {
    std::string bytes;
    HttpParse result;
  } cases[] = {
      {"GET / HTTP/1.1\r\n" + host + "\r\n", HttpParse::kComplete},
      {"\r\nGET / HTTP/1.1\r\n" + host + "\r\n", HttpParse::kComplete},  // a stray CR LF first
      {"GET / HTTP/1.0\r\n\r\n", HttpParse::kComplete},                  // 1.0 needs no Host
      {"GET /x?y HTTP/1.1\r\n" + host + "X-Empty:\r\nX-Obs: caf\xe9\r\n\r\n", HttpParse::kComplete},
      {"GET / HTTP/1.1\r\n" + host, HttpParse::kIncomplete},
      {"GET / HTTP/1.1\r\n\r\n", HttpParse::kBad},  // 1.1 without Host
      {"GET / HTTP/1.1\r\n" + host + host + "\r\n", HttpParse::kBad},
      {"GET / HTTP/2.0\r\n" + host + "\r\n", HttpParse::kBad},
      {"GET /  HTTP/1.1\r\n" + host + "\r\n", HttpParse::kBad},
      {"GET / HTTP/1.1 \r\n" + host + "\r\n", HttpParse::kBad},
      {"G(T / HTTP/1.1\r\n" + host + "\r\n", HttpParse::kBad},
      {"GET /\xff HTTP/1.1\r\n" + host + "\r\n", HttpParse::kBad},
      {std::string("\0\xff\r\n\r\n", 6), HttpParse::kBad},
      {std::string("GET / HTTP/1.1\r\nHost: \xff\0\r\n\r\n", 28), HttpParse::kBad},
      {"GET / HTTP/1.1\r\n" + host + "Bad Name: x\r\n\r\n", HttpParse::kBad},
      {"GET / HTTP/1.1\r\n" + host + "X-A : x\r\n\r\n", HttpParse::kBad},
      {"GET / HTTP/1.1\r\n" + host + " folded\r\n\r\n", HttpParse::kBad},
      {"GET / HTTP/1.1\r\n" + host + "X-A: a\rb\r\n\r\n", HttpParse::kBad},
      {"GET / HTTP/1.1\nHost: a\r\n\r\n", HttpParse::kBad},
      // Lengths: digits only, repeats agreeing, never beside chunks, chunked last.
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 5\r\n\r\n",
       HttpParse::kComplete},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
       HttpParse::kBad},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", HttpParse::kBad},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 1e3\r\n\r\n", HttpParse::kBad},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 9999999999999999999\r\n\r\n",
       HttpParse::kBad},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       HttpParse::kBad},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked, gzip\r\n\r\n", HttpParse::kBad},
      {"POST / HTTP/1.1\r\n" + host +
           "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       HttpParse::kBad},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: Chunked\r\n\r\n", HttpParse::kComplete},
      // Codings the door does not read, look-alikes of chunked among them.
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: xchunked\r\n\r\n",
       HttpParse::kNotImplemented},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked-x\r\n\r\n",
       HttpParse::kNotImplemented},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n",
       HttpParse::kNotImplemented},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: ,\r\n\r\n", HttpParse::kBad},
      {"GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(kMaxHeaderBytes, 'a') + "\r\n\r\n",
       HttpParse::kTooLarge},
      {"GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(kMaxHeaderBytes, 'a'),
       HttpParse::kTooLarge},
      // Empty lines before a request count against the same bound: none is kept past it.
      {Blank(100) + "GET / HTTP/1.1\r\n" + host + "\r\n", HttpParse::kComplete},
      {Blank(kMaxHeaderBytes / 2 - 8) + "GET / HTTP/1.1\r\n" + host + "\r\n", HttpParse::kTooLarge},
      {Blank(kMaxHeaderBytes / 2 + 1), HttpParse::kTooLarge},
  };
  for (const Case& c : cases) {
    // The same verdict is wanted for all three ways of reading: everything at once, byte by byte,
    // which parts every CR from its LF, and by sevens, which cuts at uneven places.
    for (size_t piece : {c.bytes.size(), size_t(1), size_t(7)}) {
      EXPECT_EQ(ParseInPieces(c.bytes, piece).result, c.result)
          << testing::PrintToString(c.bytes) << " in reads of " << piece;
    }
  }
}

TEST(HttpRequestTest, FieldsAndConnectionOptions) {
  const std::string bytes =
      "GET /session?x HTTP/1.1\r\nHOST: Door:80\r\nConnection: keep-alive, Upgrade\r\n"
      "Upgrade: websocket\r\nContent-Length: 12\r\n\r\nrest";
  Parsed parsed = ParseInPieces(bytes, 3);
  // Fatal, because the fields below mean nothing unless the parse was complete.
  ASSERT_EQ(parsed.result, HttpParse::kComplete);
  EXPECT_EQ(parsed.request.method, "GET");
  EXPECT_EQ(parsed.request.target, "/session?x");
  // The name was sent as HOST and is asked for in lower case. Header gives a pointer, so it must
  // be checked before the next line reads through it.
  ASSERT_NE(parsed.request.Header("host"), nullptr);
  EXPECT_EQ(*parsed.request.Header("host"), "Door:80");
  EXPECT_TRUE(parsed.request.upgrade);
  EXPECT_TRUE(parsed.request.keep_alive);
  // Only four of these 12 body bytes are there, yet the parse is complete: it ends with the header
  // section, and the length is only reported for the caller to act on.
  EXPECT_EQ(parsed.request.content_length, 12u);
  EXPECT_EQ(parsed.consumed, bytes.size() - 4);  // the body is not the header section's

  // HTTP/1.1 stays open unless told to close, and 1.0 closes unless told to stay open. An upgrade
  // needs both the Upgrade header and its name in Connection; each of the last two cases lacks one
  // of them.
  struct Case {
    std::string version_and_headers;
    bool keep_alive;
    bool upgrade;
  } cases[] = {
      {"HTTP/1.1\r\nHost: a\r\n", true, false},
      {"HTTP/1.1\r\nHost: a\r\nConnection: close\r\n", false, false},
      {"HTTP/1.0\r\n", false, false},
      {"HTTP/1.0\r\nConnection: Keep-Alive\r\n", true, false},
      {"HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\n", true, false},   // not in Connection
      {"HTTP/1.1\r\nHost: a\r\nConnection: upgrade\r\n", true, false},  // no Upgrade header
  };
  for (const Case& c : cases) {
    Parsed options = ParseInPieces("GET / " + c.version_and_headers + "\r\n", 100);
    ASSERT_EQ(options.result, HttpParse::kComplete) << c.version_and_headers;
    EXPECT_EQ(options.request.keep_alive, c.keep_alive) << c.version_and_headers;
    EXPECT_EQ(options.request.upgrade, c.upgrade) << c.version_and_headers;
  }
}

// Pipelined requests come one after another from one buffer.
TEST(HttpRequestTest, PipelinedRequestsParseInTurn) {
  // The third request lacks its closing empty line, so the loop ends on kIncomplete after two.
  std::string buffer =
      "GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\nGET /c HTTP/1.1\r\n";
  std::vector<std::string> targets;
  for (;;) {
    // Both are new for each request: the erase below moves the next one to the buffer's start,
    // where nothing learnt from the last applies.
    HttpRequest request;
    HttpScan searched;
    size_t consumed = 0;
    HttpParse result = ParseHttpRequest(buffer, searched, request, consumed);
    if (result != HttpParse::kComplete) {
      EXPECT_EQ(result, HttpParse::kIncomplete);
      break;
    }
    targets.push_back(request.target);
    buffer.erase(0, consumed);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"/a", "/b"}));
  // Exactly the finished requests were removed; the start of the third stays for the bytes still
  // to come.
  EXPECT_EQ(buffer, "GET /c HTTP/1.1\r\n");
}

}  // namespace
