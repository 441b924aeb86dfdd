#include "mail_message.h"

#include <cstring>

#include "runner/application_text.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
constexpr size_t kQpLine = 76;     // the longest line of quoted-printable, soft break included
constexpr size_t kWordBytes = 39;  // UTF-8 bytes per encoded word: 52 base64 + 12 = 64 chars

std::string Base64(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

// One line of text (no LF) as quoted-printable lines, soft breaks ("=") between them.
void AppendQpLine(std::string& out, std::string_view line) {
  size_t column = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    bool last = i + 1 == line.size();
    std::string piece;
    if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && !last)) {
      piece = static_cast<char>(c);
    } else {
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    }
    if (column + piece.size() > kQpLine - 1) {  // room for the soft break's "="
      out += "=\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  out += '\n';
}

size_t Utf8Length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Outside text for a line of the body: printable ASCII stays, anything else shows as '?'.
std::string PlainAscii(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

std::string Line(const char* name, const std::string& value) {
  return value.empty() ? "" : std::string(name) + value + "\n";
}

}  // namespace

bool MailAddressIsPlain(std::string_view address) {
  if (address.empty() || address.size() > 254 || address[0] == '-') return false;
  for (unsigned char c : address)
    if (c <= ' ' || c >= 0x7F || std::strchr("\"(),:;<>[\\]", c)) return false;
  return true;
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    AppendQpLine(out, text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string Base64Lines(std::string_view bytes) {
  std::string encoded = Base64(bytes), out;
  for (size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\n";
  return out;
}

std::string EncodedWords(std::string_view words) {
  std::string out;
  while (!words.empty()) {
    size_t take = 0;
    while (take < words.size()) {
      size_t next = Utf8Length(static_cast<unsigned char>(words[take]));
      if (take + next > kWordBytes) break;
      take += next;
    }
    take = std::min(take, words.size());
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + Base64(words.substr(0, take)) + "?=";
    words.remove_prefix(take);
  }
  return out;
}

std::string MailMessage(const MailFacts& facts, std::string_view application) {
  ApplicationSummary summary = SummarizeApplication(application);
  std::string handle = Cp437Text(summary.handle);
  std::string attachment = "qel-" + facts.tag + ".app";
  // Neither base64 nor quoted-printable ever makes "=_", so the boundary cannot occur inside.
  std::string boundary = "=_qel_" + facts.name;
  std::string subject = "qel application " + facts.tag;
  if (!handle.empty()) subject += " from\n " + EncodedWords(handle);

  std::string text = "An application came through the door.\n\n";
  text += Line("File:      ", PlainAscii(facts.name));
  text += Line("Received:  ", PlainAscii(facts.received));
  text += Line("From:      ", PlainAscii(facts.remote));
  text += Line("Parts:     ", PartsChosen(summary)) + "\n";
  text += ApplicationUtf8(application);

  std::string m;
  if (!facts.from.empty()) m += "From: " + facts.from + "\n";
  m += "To: " + facts.to + "\n";
  m += "Subject: " + subject + "\n";
  m += "Date: " + facts.date + "\n";
  m += "Message-ID: <" + facts.name + "@qel>\n";
  m += "Auto-Submitted: auto-generated\n";
  m += "MIME-Version: 1.0\n";
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n";
  m += "--" + boundary + "\n";
  m += "Content-Type: text/plain; charset=UTF-8\n";
  m += "Content-Transfer-Encoding: quoted-printable\n\n";
  m += QuotedPrintable(text);
  m += "--" + boundary + "\n";
  m += "Content-Type: application/octet-stream; name=\"" + attachment + "\"\n";
  m += "Content-Disposition: attachment; filename=\"" + attachment + "\"\n";
  m += "Content-Transfer-Encoding: base64\n\n";
  m += Base64Lines(application);
  m += "--" + boundary + "--\n";
  return m;
}
