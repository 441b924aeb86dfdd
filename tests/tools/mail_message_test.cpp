// The notifier's mail: its encodings, the headers against hostile answers, the attachment.
#include "notify_mail/mail_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/base64_decode.h"

namespace {

using namespace std::string_literals;

// The index of the first "\n\n" plus one keeps the newline that ends the last header line, so the
// caller can cut line by line at '\n'. With no blank line in the message, npos + 1 wraps to 0 and
// the result is empty, which the later check for the From line then rejects.
std::string Headers(const std::string& message) {
  return message.substr(0, message.find("\n\n") + 1);
}

TEST(MailMessage, Base64AndQuotedPrintableFollowTheirRules) {
  // The RFC 4648 test vectors.
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg==\n"},
                                                         {"fo", "Zm8=\n"},
                                                         {"foo", "Zm9v\n"},
                                                         {"foob", "Zm9vYg==\n"},
                                                         {"fooba", "Zm9vYmE=\n"},
                                                         {"foobar", "Zm9vYmFy\n"}};
  // Empty input must give an empty string, without the newline that ends the other results.
  for (const auto& [bytes, encoded] : vectors) EXPECT_EQ(Base64Lines(bytes), encoded) << bytes;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 512 bytes are 170 groups of three and two bytes over, so 171 groups of four characters: 684 in
  // all, or nine full lines of 76. Index 76 is therefore the first line break, and the decoder has
  // to pass over the breaks for the round trip to hold.
  std::string lines = Base64Lines(all + all);
  EXPECT_EQ(lines.substr(76, 1), "\n");
  EXPECT_EQ(FromBase64(lines), all + all);

  // The last row checks the soft break: 75 letters and the '=' fill a line of 76 characters, and
  // the other five letters follow on the next one. Newlines of the text itself stay as they are.
  const std::pair<std::string, std::string> qp[] = {
      {"a=b\n", "a=3Db\n"},
      {"tail \n", "tail=20\n"},  // a blank at a line's end would be lost in transport
      {"\xc3\xa9\t\x1b\n", "=C3=A9=09=1B\n"},
      {std::string(80, 'x') + "\n", std::string(75, 'x') + "=\n" + std::string(5, 'x') + "\n"},
  };
  for (const auto& [text, encoded] : qp) EXPECT_EQ(QuotedPrintable(text), encoded) << text;
}

TEST(MailMessage, EncodedWordsAreShortAndNeverCutACharacter) {
  std::string handle;
  for (int i = 0; i < 47; ++i) handle += "\xe2\x96\x88";  // 47 full blocks, 3 bytes each
  std::string words = EncodedWords(handle);
  std::string decoded;
  size_t start = 0;
  // Words are separated by a newline and a blank, hence the step of two past each separator. The
  // last word has no separator and runs to the end of the string.
  while (start < words.size()) {
    size_t end = words.find("\n ", start);
    std::string word = words.substr(start, end == std::string::npos ? end : end - start);
    EXPECT_LE(word.size(), 75u);
    // This must stop the test, because the next line slices at fixed offsets and substr(10) throws
    // on a shorter word. The 12 taken off there are the ten characters of this prefix and the
    // closing "?=".
    ASSERT_EQ(word.substr(0, 10), "=?UTF-8?B?");
    std::string part = FromBase64(word.substr(10, word.size() - 12));
    EXPECT_EQ(part.size() % 3, 0u) << word;  // whole characters only
    decoded += part;
    start = end == std::string::npos ? words.size() : end + 2;
  }
  EXPECT_EQ(decoded, handle);
}

TEST(MailMessage, AddressesThatCouldCarryMoreAreRefused) {
  for (const char* good : {"group@example.org", "zelvo+apps@mail.example.net", "root"})
    EXPECT_TRUE(MailAddressIsPlain(good)) << good;
  // Among these are a leading '-', which a mail program could read as an option, a comma that
  // would add a second recipient, and line ends that would begin a new header.
  for (const char* bad : {"", "-oQ/tmp/x@example.org", "a@b\nBcc: c@d", "a b@example.org",
                          "\"x\"@example.org", "a@b,c@d", "<a@b>", "a@b\r", "\xc3\xa9@b"})
    EXPECT_FALSE(MailAddressIsPlain(bad)) << bad;
}

TEST(MailMessage, HostileAnswersStayInsideTheBodyAndTheFileArrivesWhole) {
  // A handle and a remote address that try to end the Subject line and add headers (a lone LF
  // and Esc are typable; the handle's line is of its field's width, as qel writes it).
  std::string application = " \r\nHandle::::::::::::[x\nBcc: evil@example.org\n\x1b[2J" +
                            std::string(18, '\xfa') + "]\r\nNet (e-mail) add::[a@b" +
                            std::string(43, '\xfa') + "]\r\n\xff\x00\xfe\r\n"s;
  // The second string comes back whole in the Message-ID, and its tail from "qel-" on is the
  // attachment's filename. The fifth holds the CR and LF that the body has to neutralise.
  MailFacts facts{"group@example.org",
                  "20261222T171029Z-5a55c9f8449c-qel-XBcc.app",
                  "XBcc",
                  "2026-12-22T17:10:29Z",
                  "192.0.2.7\r\nBcc: evil@example.org",
                  "Tue, 22 Dec 2026 17:11:10 +0000",
                  "qel door <qel@door.example>"};
  std::string message = MailMessage(facts, application);
  std::string headers = Headers(message);
  // Every header line is a known header or the folded continuation of the Subject.
  size_t start = 0;
  // The loop relies on the text ending in a newline: without one, find would give npos, end + 1
  // would wrap to 0 and the loop would start over for ever.
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    std::string line = headers.substr(start, end - start);
    start = end + 1;
    bool known = false;
    for (const char* name : {"From: ", "To: ", "Subject: ", "Date: ", "Message-ID: ",
                             "Auto-Submitted: ", "MIME-Version: ", "Content-Type: ", " =?UTF-8?B?"})
      known = known || line.rfind(name, 0) == 0;
    EXPECT_TRUE(known) << line;
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
  }
  // The leading newline limits the search to a header of that name at the start of a line. The
  // first line has none before it, but the next check pins that one to From.
  EXPECT_EQ(headers.find("\nBcc:"), std::string::npos);
  EXPECT_EQ(headers.rfind("From: qel door <qel@door.example>\nTo: group@example.org\n", 0), 0u);
  EXPECT_NE(headers.find("Subject: qel application XBcc from\n =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(headers.find("Message-ID: <20261222T171029Z-5a55c9f8449c-qel-XBcc.app@qel>\n"),
            std::string::npos);
  // The body is 7-bit: quoted-printable text, the remote address made plain, base64 file.
  for (unsigned char c : message) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
  // CR and LF turn into one '?' each, so the forged header remains text on the same line.
  EXPECT_NE(message.find("From:      192.0.2.7??Bcc: evil@example.org\n"), std::string::npos);
  size_t attached =
      message.find("filename=\"qel-XBcc.app\"\nContent-Transfer-Encoding: base64\n\n");
  ASSERT_NE(attached, std::string::npos);
  size_t data = message.find("\n\n", attached) + 2;
  // The "=_" cannot occur in quoted-printable text, where '=' is followed by two hex digits or a
  // line end, and base64 has no '_', so encoded content cannot look like this boundary.
  std::string boundary = "--=_qel_" + facts.name;
  size_t closing = message.find(boundary + "--\n", data);
  ASSERT_NE(closing, std::string::npos);
  // The application contains a zero byte, kept by the s suffix on its last literal, and bytes that
  // are not valid UTF-8; equality shows that the attachment bypasses any text conversion.
  EXPECT_EQ(FromBase64(message.substr(data, closing - data)), application);
  // The 3 is the length of "--\n": nothing may follow the closing boundary.
  EXPECT_EQ(message.substr(message.size() - boundary.size() - 3), boundary + "--\n");
}

}  // namespace
