#include "notify_mail/smtp_submission.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "posix/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// The conversation on one connection: replies read line by line, a deadline per step.
class SmtpConnection {
 public:
  explicit SmtpConnection(const SmtpTarget& target) : target_(target) {}

  void Connect();
  // Sends `line` (CRLF added unless empty) and reads the reply; throws unless its code begins
  // with `expected`.
  void Step(const std::string& line, char expected, const char* what);
  void Send(std::string_view bytes);

 private:
  int Reply(std::string& text);
  bool ReadLine(std::string& line);
  void WaitFor(short events);

  const SmtpTarget& target_;
  UniqueFd fd_;
  std::string buffered_;
  Clock::time_point deadline_;
};

[[noreturn]] void Temporary(const std::string& text) {
  throw SmtpFailure{false, text};
}

std::string Where(const SmtpTarget& target) {
  return "the mail system at " + target.host + " port " + target.port;
}

void SmtpConnection::WaitFor(short events) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) Temporary(Where(target_) + " did not answer in time");
    struct pollfd pfd = {fd_.Get(), events, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) Temporary(std::string("poll: ") + strerror(errno));
  }
}

void SmtpConnection::Connect() {
  deadline_ = Clock::now() + std::chrono::seconds(target_.step_seconds);
  struct addrinfo hints = {}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  int error = getaddrinfo(target_.host.c_str(), target_.port.c_str(), &hints, &found);
  if (error != 0) Temporary(Where(target_) + ": " + gai_strerror(error));
  std::string why = "no address";
  for (struct addrinfo* a = found; a; a = a->ai_next) {
    UniqueFd fd(
        socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (fd.Get() < 0) {
      why = strerror(errno);
      continue;
    }
    if (connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      why = strerror(errno);
      continue;
    }
    fd_ = std::move(fd);
    WaitFor(POLLOUT);
    int so_error = 0;
    socklen_t size = sizeof so_error;
    if (getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &so_error, &size) != 0) so_error = errno;
    if (so_error == 0) break;
    why = strerror(so_error);
    fd_ = UniqueFd();
  }
  freeaddrinfo(found);
  if (!fd_) Temporary(Where(target_) + " cannot be reached: " + why);
}

void SmtpConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      WaitFor(POLLOUT);
    } else {
      Temporary(Where(target_) + " closed the connection: " + strerror(errno));
    }
  }
}

bool SmtpConnection::ReadLine(std::string& line) {
  for (;;) {
    size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      line = buffered_.substr(0, end > 0 && buffered_[end - 1] == '\r' ? end - 1 : end);
      buffered_.erase(0, end + 1);
      return true;
    }
    if (buffered_.size() > 4096) Temporary(Where(target_) + " sent a reply line too long");
    WaitFor(POLLIN);
    char chunk[1024];
    ssize_t n = recv(fd_.Get(), chunk, sizeof chunk, 0);
    if (n == 0) return false;
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      Temporary(Where(target_) + ": " + strerror(errno));
    if (n > 0) buffered_.append(chunk, static_cast<size_t>(n));
  }
}

// The reply's code (a multi-line reply is "250-..." lines closed by "250 ..."); its last line's
// text in `text`, controls replaced, for the failure's line.
int SmtpConnection::Reply(std::string& text) {
  std::string line;
  for (int lines = 0; lines < 100; ++lines) {
    if (!ReadLine(line)) Temporary(Where(target_) + " closed the connection");
    if (line.size() < 3 || line.compare(0, 3, "000") < 0 || line.compare(0, 3, "599") > 0)
      Temporary(Where(target_) + " gave a reply that is not SMTP");
    if (line.size() == 3 || line[3] == ' ') {
      text.clear();
      for (unsigned char c : line.substr(0, 200)) text += c < 0x20 || c >= 0x7F ? '?' : char(c);
      return std::stoi(line.substr(0, 3));
    }
    if (line[3] != '-') Temporary(Where(target_) + " gave a reply that is not SMTP");
  }
  Temporary(Where(target_) + " gave a reply of too many lines");
}

void SmtpConnection::Step(const std::string& line, char expected, const char* what) {
  deadline_ = Clock::now() + std::chrono::seconds(target_.step_seconds);
  if (!line.empty()) Send(line + "\r\n");
  std::string text;
  int code = Reply(text);
  if (code / 100 == expected - '0') return;
  throw SmtpFailure{code >= 500, Where(target_) + " refused " + what + ": " + text};
}

}  // namespace

std::string SmtpData(std::string_view message) {
  std::string data;
  data.reserve(message.size() + message.size() / 32 + 8);
  while (!message.empty()) {
    size_t end = message.find('\n');
    std::string_view line = message.substr(0, end);
    if (!line.empty() && line[0] == '.') data += '.';
    data.append(line);
    data += "\r\n";
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return data + ".\r\n";
}

void SubmitOverSmtp(const SmtpTarget& target, std::string_view message) {
  SmtpConnection smtp(target);
  smtp.Connect();
  smtp.Step("", '2', "the connection");
  smtp.Step("EHLO " + target.helo, '2', "EHLO");
  smtp.Step("MAIL FROM:<" + target.sender + ">", '2', "the sender");
  smtp.Step("RCPT TO:<" + target.recipient + ">", '2', "the recipient");
  smtp.Step("DATA", '3', "DATA");
  smtp.Send(SmtpData(message));
  smtp.Step("", '2', "the message");
  try {
    smtp.Step("QUIT", '2', "QUIT");
  } catch (const SmtpFailure&) {
    // The message is taken already: a server that drops the connection at QUIT loses nothing.
  }
}
