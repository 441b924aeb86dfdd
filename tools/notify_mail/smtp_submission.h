// Hands one message to the local mail system over SMTP (RFC 5321), as a client of its listener on
// loopback. Used by qel-notify-mail so that a door's sandbox never runs the mail system's own
// setuid or setgid programs: the mail system's daemon takes the message and delivers it outside.
#pragma once

#include <string>
#include <string_view>

struct SmtpTarget {
  std::string host = "127.0.0.1";  // a numeric address or a name
  std::string port = "25";
  std::string helo;       // the name this host gives in EHLO
  std::string sender;     // envelope sender (MAIL FROM), a plain address
  std::string recipient;  // envelope recipient (RCPT TO), a plain address
  int step_seconds = 30;  // longest wait for connecting and for each reply
};

// How a submission ended: `permanent` when the server refused with a 5xx reply (trying again
// would not help), else a temporary failure; `text` is one line (the server's reply included).
struct SmtpFailure {
  bool permanent;
  std::string text;
};

// Sends `message` (lines ending in LF, as MailMessage writes it) to `target`: each line is sent
// with CRLF and a leading '.' doubled. Returns normally once the server accepted the message
// (250 after the data); throws SmtpFailure otherwise.
void SubmitOverSmtp(const SmtpTarget& target, std::string_view message);

// The message's text as it goes after DATA: CRLF line ends, leading dots doubled, the final
// ".\r\n" added.
std::string SmtpData(std::string_view message);
