// qel-notify-mail [--smtp HOST:PORT | --sendmail] ADDRESS FILE: mails one application of the
// spool to the group. Made for `qel --door --notify "qel-notify-mail ADDRESS"`, which adds FILE
// and tells the index line's fields in QEL_* variables.
//
// By default the mail goes over SMTP to the local mail system's listener on 127.0.0.1 port 25
// (--smtp names another): both of Debian's usual mail systems listen there in their local-only
// setups, and the mail system's own daemon delivers the mail, outside the door's sandbox, where
// its setuid or setgid programs and the recipients' homes are out of reach. --sendmail runs
// /usr/sbin/sendmail instead, for a host without such a listener. An ADDRESS without a domain
// gets the host's mail name (/etc/mailname, else the host name), as sendmail would give it.
//
// Exit status 0 once the mail system has taken the mail; 64 for a wrong command line, 66 for a
// file that cannot be read, 69 when the mail system refused the mail for good, 75 when it could
// not take it now (the runner tries again later).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "notify_mail/mail_message.h"
#include "notify_mail/smtp_submission.h"
#include "runner/spool_reading.h"

namespace {

constexpr char kSendmail[] = "/usr/sbin/sendmail";
constexpr int kUsage = 64, kNoInput = 66, kUnavailable = 69, kTemporary = 75;
constexpr char kUsageLine[] =
    "usage: qel-notify-mail [--smtp HOST:PORT | --sendmail] ADDRESS FILE (ADDRESS plain, as "
    "user@example.org)";
constexpr char kHelp[] =
    "Mails the application FILE of a spool to ADDRESS: the answers as UTF-8 text, the file\n"
    "attached byte for byte. Made for qel --door --notify \"qel-notify-mail ADDRESS\", which\n"
    "adds FILE. The mail goes over SMTP to the mail system on 127.0.0.1 port 25 (--smtp names\n"
    "another), or through /usr/sbin/sendmail with --sendmail. Status 0 once the mail system took\n"
    "the mail, 64 for a wrong command line, 66 for a file that cannot be read, 69 when the mail\n"
    "system refused it for good, 75 when it could not take it now.\n";

struct Failure {
  int status;
  std::string text;
};

std::string Environment(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

std::string ReadApplication(const std::string& path) {
  try {
    return ReadApplicationFile(path);
  } catch (const std::runtime_error& e) {
    throw Failure{kNoInput, e.what()};
  }
}

bool IsTag(const std::string& tag) {
  if (tag.size() > 32) return false;
  for (char c : tag)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The spool name YYYYMMDDTHHMMSSZ-SESSION-qel-TAG[.N].app gives the name and the tag; the name
// is made of letters, digits, '-' and '.' only, since it goes into the headers as it is.
MailFacts FactsOf(const std::string& address, const std::string& path) {
  MailFacts facts;
  facts.to = address;
  facts.name = path.substr(path.find_last_of('/') + 1);
  for (char c : facts.name)
    if (!IsTag(std::string(1, c)) && c != '-' && c != '.')
      throw Failure{kNoInput, path + ": not the name of an application in a spool"};
  size_t at = facts.name.rfind("-qel-");
  size_t end = at == std::string::npos ? at : facts.name.find('.', at);
  if (end == std::string::npos || !IsTag(facts.name.substr(at + 5, end - at - 5)))
    throw Failure{kNoInput, path + ": not the name of an application in a spool"};
  facts.tag = facts.name.substr(at + 5, end - at - 5);
  facts.received = Environment("QEL_START");
  facts.remote = Environment("QEL_REMOTE");
  time_t now = time(nullptr);
  struct tm parts;
  char date[64];
  if (!gmtime_r(&now, &parts) ||
      strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts) == 0)
    throw Failure{kTemporary, "the clock is out of range"};
  facts.date = date;
  return facts;
}

// Hands the message to sendmail on its input; the recipient comes after "--", as one argument.
void Send(const std::string& address, const std::string& message) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw Failure{kTemporary, strerror(errno)};
  pid_t pid = fork();
  if (pid < 0) throw Failure{kTemporary, std::string("fork: ") + strerror(errno)};
  if (pid == 0) {
    if (dup2(pipe_fds[0], STDIN_FILENO) < 0) _exit(kTemporary);
    const char* argv[] = {"sendmail", "-oi", "--", address.c_str(), nullptr};
    execv(kSendmail, const_cast<char* const*>(argv));
    _exit(127);
  }
  close(pipe_fds[0]);
  size_t done = 0;
  while (done < message.size()) {
    ssize_t n = write(pipe_fds[1], message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // sendmail is gone: its status says why
    done += static_cast<size_t>(n);
  }
  bool closed = close(pipe_fds[1]) == 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Failure{kTemporary, std::string("wait: ") + strerror(errno)};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    throw Failure{kTemporary, std::string(kSendmail) + " could not be started"};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Failure{
        kTemporary,
        std::string(kSendmail) + " failed (status " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")"};
  if (done < message.size() || !closed)
    throw Failure{kTemporary, std::string(kSendmail) + " did not take the whole message"};
}

// The name this host has in mail: the first line of /etc/mailname, else its host name.
std::string MailName() {
  std::string name;
  if (FILE* file = std::fopen("/etc/mailname", "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, file)) name = line;
    std::fclose(file);
  }
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  if (name.empty() || !MailAddressIsPlain(name)) {
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0 || !MailAddressIsPlain(host))
      std::snprintf(host, sizeof host, "localhost");
    name = host;
  }
  return name;
}

struct Options {
  bool sendmail = false;
  std::string host = "127.0.0.1", port = "25";  // SMTP
  std::string address, file;
};

// HOST:PORT or [IPV6]:PORT.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return port.find_first_not_of("0123456789") == std::string::npos && port.size() <= 5 &&
         MailAddressIsPlain(host);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  if (i < argc && std::string(argv[i]) == "--sendmail") {
    options.sendmail = true;
    ++i;
  } else if (i + 1 < argc && std::string(argv[i]) == "--smtp") {
    if (!SplitHostPort(argv[i + 1], options.host, options.port)) throw Failure{kUsage, kUsageLine};
    i += 2;
  }
  if (argc - i != 2 || !MailAddressIsPlain(argv[i])) throw Failure{kUsage, kUsageLine};
  options.address = argv[i];
  options.file = argv[i + 1];
  return options;
}

void SendOverSmtp(const Options& options, MailFacts facts, std::string_view application) {
  std::string mail_name = MailName();
  SmtpTarget target;
  target.host = options.host;
  target.port = options.port;
  target.helo = mail_name;
  target.sender = "qel@" + mail_name;
  target.recipient = options.address;
  if (target.recipient.find('@') == std::string::npos) target.recipient += "@" + mail_name;
  facts.to = target.recipient;
  facts.from = "qel door <" + target.sender + ">";
  try {
    SubmitOverSmtp(target, MailMessage(facts, application));
  } catch (const SmtpFailure& failure) {
    throw Failure{failure.permanent ? kUnavailable : kTemporary, failure.text};
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a sendmail that is gone shows as a failed write
  std::string first = argc == 2 ? argv[1] : "";
  if (first == "--help" || first == "--version") {
    std::string text =
        first == "--help" ? std::string(kUsageLine) + "\n" + kHelp : "qel-notify-mail 1.0\n";
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
  }
  try {
    Options options = ParseOptions(argc, argv);
    std::string application = ReadApplication(options.file);
    MailFacts facts = FactsOf(options.address, options.file);
    if (options.sendmail)
      Send(options.address, MailMessage(facts, application));
    else
      SendOverSmtp(options, facts, application);
  } catch (const Failure& failure) {
    std::string line = "qel-notify-mail: ";
    for (unsigned char c : failure.text) line += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    std::fprintf(stderr, "%s\n", line.c_str());
    return failure.status;
  }
  return 0;
}
