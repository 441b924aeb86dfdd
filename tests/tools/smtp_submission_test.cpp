// The notifier's SMTP client against a scripted server on loopback: what it sends (CRLF, dots
// doubled), multi-line replies, and each kind of refusal told apart (temporary or for good).
#include "notify_mail/smtp_submission.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A server that answers one connection with `replies`, one after the greeting per command the
// client sends (a command is a line; DATA's text runs to its lone dot), and records all it got.
class ScriptedServer {
 public:
  // The thread starts last because Serve uses listener_ and replies_ from its first step. The
  // socket is already listening by then, so a client may connect before the thread reaches
  // accept4: the kernel holds the connection until it does.
  explicit ScriptedServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    // The port was left at 0, so bind picked a free one. This reads back which, and servers in
    // tests running side by side do not collide.
    EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    // Serve uses listener_, so it must have ended before the descriptor is closed. It waits in
    // accept4 until a client connects, so a test that makes a server must also submit to it.
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  SmtpTarget Target() const {
    SmtpTarget target;
    target.port = port_;
    target.helo = "door.example";
    target.sender = "qel@door.example";
    target.recipient = "group@example.org";
    target.step_seconds = 5;
    return target;
  }
  // Everything the client sent; complete once the client has returned.
  std::string Received() {
    // Joining ends the thread's writes to received_ before it is read here. The destructor then
    // finds the thread no longer joinable and skips its own join.
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve() {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    bool in_data = false;
    std::string pending;
    for (const std::string& reply : replies_) {
      // The first reply is told by its address, not its text, since a later one may read the same.
      // This works because the loop takes references into replies_.
      if (&reply != &replies_.front()) {  // after the greeting: wait for the command
        for (;;) {
          // What is already held is searched before reading more: one read may bring several lines
          // or part of one, and the rest stays in pending for the next reply.
          size_t end = pending.find("\r\n");
          if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (in_data && line != ".") continue;
            // Turns true on DATA and false again on the lone dot; other commands leave it false.
            // So the reply to DATA goes out before the text is read, and the next one only after
            // its dot.
            in_data = !in_data && line == "DATA";
            break;
          }
          char chunk[4096];
          ssize_t n = read(fd, chunk, sizeof chunk);
          if (n <= 0) {
            close(fd);
            return;
          }
          received_.append(chunk, n);
          pending.append(chunk, n);
        }
      }
      if (reply.empty()) break;  // drops the connection here
      if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    }
    close(fd);
  }

  std::vector<std::string> replies_;
  int listener_ = -1;
  std::string port_;
  std::string received_;
  std::thread thread_;
};

// Seven replies: the greeting, then one each for EHLO, MAIL, RCPT, DATA, the message's lone dot
// and QUIT. The hyphens in the second say that more lines follow, so the client must read on to
// its third line before sending MAIL.
const std::vector<std::string> kAccepting = {
    "220 mail ESMTP\r\n", "250-mail\r\n250-PIPELINING\r\n250 8BITMIME\r\n",
    "250 ok\r\n",         "250 ok\r\n",
    "354 go on\r\n",      "250 queued\r\n",
    "221 bye\r\n"};

TEST(SmtpSubmission, SendsTheEnvelopeAndTheMessageWithDotsDoubled) {
  ScriptedServer server(kAccepting);
  // The message has bare LFs and no line end after "last". The client must turn each LF into CR
  // LF, add a dot to the two lines that begin with one, and end the last line itself so that the
  // closing dot stands alone.
  SubmitOverSmtp(server.Target(), "Subject: x\n\n.leading dot\n..two\nlast");
  EXPECT_EQ(server.Received(),
            "EHLO door.example\r\n"
            "MAIL FROM:<qel@door.example>\r\n"
            "RCPT TO:<group@example.org>\r\n"
            "DATA\r\n"
            "Subject: x\r\n\r\n..leading dot\r\n...two\r\nlast\r\n.\r\n"
            "QUIT\r\n");
}

// A script's length picks the step that fails: with four replies the fourth answers RCPT, so its
// 550 is a refused recipient. 4xx codes are temporary and 5xx permanent; a lost connection or a
// reply without a code counts as temporary.
TEST(SmtpSubmission, RefusalsAreTemporaryOrPermanentByTheirCode) {
  struct Case {
    std::vector<std::string> replies;
    bool permanent;
    std::string says;
  } cases[] = {
      {{"421 busy\r\n"}, false, "refused the connection: 421 busy"},
      {{"220 m\r\n", "250 m\r\n", "250 ok\r\n", "550 no such user\r\n"},
       true,
       "refused the recipient: 550 no such user"},
      {{"220 m\r\n", "250 m\r\n", "451 try later\r\n"}, false, "refused the sender: 451 try later"},
      {{"220 m\r\n", "250 m\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "552 too big\r\n"},
       true,
       "refused the message: 552 too big"},
      // Gone before the message was taken: never taken for a success.
      {{"220 m\r\n", "250 m\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", ""},
       false,
       "closed the connection"},
      {{"220 m\r\n", "hello there\r\n"}, false, "not SMTP"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.replies);
    try {
      SubmitOverSmtp(server.Target(), "Subject: x\n\nbody\n");
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << c.says << ": accepted";
    } catch (const SmtpFailure& failure) {
      EXPECT_EQ(failure.permanent, c.permanent) << failure.text;
      EXPECT_NE(failure.text.find(c.says), std::string::npos) << failure.text;
    }
  }
}

TEST(SmtpSubmission, ANoOneListeningIsATemporaryFailure) {
  // This socket stays open until the submission has failed: it keeps the port from going to
  // another listener, and as it does not listen itself, connecting to it is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  SmtpTarget target;
  target.port = std::to_string(ntohs(address.sin_port));  // bound, never listening
  try {
    SubmitOverSmtp(target, "x\n");
    ADD_FAILURE() << "accepted";
  } catch (const SmtpFailure& failure) {
    EXPECT_FALSE(failure.permanent);
    EXPECT_NE(failure.text.find("cannot be reached"), std::string::npos) << failure.text;
  }
  close(fd);
}

}  // namespace
