// The mail that tells a group of one application: headers, a text part with the application's
// answers as UTF-8 (quoted-printable) and the application file attached byte for byte (base64).
// Everything from outside, the applicant's handle above all, reaches the headers only inside
// RFC 2047 encoded words (base64), so no byte of it can end a header or start another.
#pragma once

#include <string>
#include <string_view>

struct MailFacts {
  std::string to;        // the group's address, checked by MailAddressIsPlain
  std::string name;      // the file's name in the spool (Message-ID and the text part)
  std::string tag;       // letters and digits; the attachment is qel-TAG.app
  std::string received;  // when it came, as the index has it (2026-12-22T17:10:29Z), or ""
  std::string remote;    // where from, or "" (outside text: only ever in the encoded body)
  std::string date;      // the Date header's value (RFC 5322)
  std::string from;      // the From header's address (plain), or "" to leave it to sendmail
};

// An address of plain ASCII with nothing a header or a command line could take for more: no
// blank, control, quote, angle bracket, comma or leading '-'.
bool MailAddressIsPlain(std::string_view address);

// The whole message with LF line ends, as sendmail takes it on its input.
std::string MailMessage(const MailFacts& facts, std::string_view application);

// Quoted-printable (RFC 2045) of UTF-8 text with LF line ends: lines of at most 76 characters,
// "=" and bytes outside printable ASCII as =XX, blanks at a line's end encoded.
std::string QuotedPrintable(std::string_view text);

// Base64 (RFC 2045) in lines of 76 characters, each ended by LF.
std::string Base64Lines(std::string_view bytes);

// `words` (UTF-8) as RFC 2047 encoded words of at most 75 characters, joined by LF and a blank
// (folding), never cutting a character's bytes apart.
std::string EncodedWords(std::string_view words);
