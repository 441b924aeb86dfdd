// The spool index: one JSON object per line, with every string escaped, since the terminal type
// and the remote address come from outside.
#include "runner/index_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Json(const std::string& text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(IndexLine, StringsAreEscaped) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"xterm-256color", "\"xterm-256color\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nbreak\r\t", "\"line\\u000abreak\\u000d\\u0009\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
      {"\x1b]0;owned\x07", "\"\\u001b]0;owned\\u0007\""},  // a terminal title set, made harmless
      {"del\x7f", "\"del\\u007f\""},
      {"caf\xc3\xa9 \xe2\x96\x88 \xf0\x9f\x90\xa2",
       "\"caf\xc3\xa9 \xe2\x96\x88 \xf0\x9f\x90\xa2\""},
      {"\xe9t\xe9", "\"\\u00e9t\\u00e9\""},           // Latin-1, not UTF-8
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},             // an overlong slash
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
      {"\xe2\x96", "\"\\u00e2\\u0096\""},             // cut short
      {"</script>", "\"</script>\""},
      // Characters a terminal or an editor obeys: C1 controls (NEL, CSI), the separators that
      // end a line, the marks that turn text around; the letters beside them stay as they are.
      {"a\xc2\x85"
       "b\xc2\x9b"
       "2J\xc2\xa0",
       "\"a\\u0085b\\u009b2J\xc2\xa0\""},
      {"x\xe2\x80\xa8y\xe2\x80\xa9", "\"x\\u2028y\\u2029\""},
      {"\xe2\x80\xaegpj.exe\xe2\x81\xa6\xe2\x80\x8f\xd8\x9c\xef\xbb\xbf",
       "\"\\u202egpj.exe\\u2066\\u200f\\u061c\\ufeff\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Json(c.text), c.json) << c.json;
}

TEST(IndexLine, AWholeLineHoldsEveryFieldAndNullsForTheUnknown) {
  IndexEntry entry;
  entry.file = "20261223T144502Z-0123456789ab-qel-Zr0J.app";
  entry.tag = "Zr0J";
  entry.session = "0123456789ab";
  entry.start = 1798037102;
  entry.end = 1798037162;
  entry.remote = "192.0.2.7";
  entry.term = "xterm\"\n";
  entry.exit_status = 0;
  EXPECT_EQ(IndexLine(entry),
            "{\"file\":\"20261223T144502Z-0123456789ab-qel-Zr0J.app\",\"tag\":\"Zr0J\","
            "\"session\":\"0123456789ab\",\"start\":\"2026-12-23T14:45:02Z\","
            "\"end\":\"2026-12-23T14:46:02Z\",\"remote\":\"192.0.2.7\","
            "\"term\":\"xterm\\\"\\u000a\",\"exit_status\":0}\n");

  IndexEntry recovered;
  recovered.file = "f";
  recovered.start = 0;
  recovered.recovered = true;
  EXPECT_EQ(IndexLine(recovered),
            "{\"file\":\"f\",\"tag\":\"\",\"session\":\"\",\"start\":\"1970-01-01T00:00:00Z\","
            "\"end\":null,\"remote\":null,\"term\":null,\"exit_status\":null,"
            "\"recovered\":true}\n");
}

}  // namespace
