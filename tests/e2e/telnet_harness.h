// The telnet door on a loopback port (build/qel-telnet running the session runner), and scripted
// telnet clients: one that negotiates as a BBS client does (binary, the window size, a terminal
// type, answers to the device-attributes request), or one that negotiates nothing and takes the
// bytes as they come. Everything started here is stopped and removed again.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/ssh_door_harness.h"
#include "support/exec_args.h"

namespace door {

// The telnet door; its spool and state are DIR/spool and DIR/state, its log DIR/telnet.log.
class TelnetDoor {
 public:
  explicit TelnetDoor(const std::vector<std::string>& door_options = {},
                      const std::vector<std::string>& runner_options = {}) {
    char pattern[] = "/tmp/qel-telnet-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::vector<std::string> args = {std::string(QEL_BUILD_DIR) + "/qel-telnet", "--address",
                                     "127.0.0.1", "--port", "0"};
    args.insert(args.end(), door_options.begin(), door_options.end());
    args.insert(args.end(), {"--", std::string(QEL_BUILD_DIR) + "/qel", "--door", "--spool",
                             spool(), "--state", state(), "--end-wait", "0"});
    args.insert(args.end(), runner_options.begin(), runner_options.end());
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      int log = open((dir_ + "/telnet.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(out[1], STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      close(out[0]);
      ExecArgs(args);
    }
    close(out[1]);
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line += c;
    close(out[0]);
    size_t space = line.find_last_of(' ');
    if (space == std::string::npos) throw std::runtime_error("qel-telnet did not start: " + Log());
    port_ = std::stoi(line.substr(space + 1));
  }
  ~TelnetDoor() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // SIGTERM, and the wait for the listener; returns its exit status.
  int Stop() {
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int port() const { return port_; }
  std::string spool() const { return dir_ + "/spool"; }
  std::string state() const { return dir_ + "/state"; }
  std::string Log() const { return ReadWholeFile(dir_ + "/telnet.log"); }
  std::set<std::string> Applications() const {
    std::set<std::string> names = Names(spool());
    names.erase("index.jsonl");
    return names;
  }
  std::set<std::string> Sessions() const { return Names(state() + "/sessions"); }

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// How a scripted client behaves.
struct ClientKind {
  bool negotiates = true;         // answers the door's options; else sends and reads plain bytes
  std::string terminal = "ANSI";  // the terminal type it names
  int columns = 80, rows = 25;
  std::string device_answer = "\x1b[?1;2c";  // sent for each ESC [ c; empty: none
};

class TelnetClient {
 public:
  TelnetClient(int port, const ClientKind& kind) : kind_(kind) {
    signal(SIGPIPE, SIG_IGN);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not inherited by a board's door
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to the telnet door");
  }
  ~TelnetClient() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Keys as the visitor types them: 255 doubled when negotiating.
  void Send(const std::string& keys) {
    std::string out;
    for (char c : keys) {
      out += c;
      if (kind_.negotiates && static_cast<unsigned char>(c) == 255) out += c;
    }
    SendRaw(out);
  }
  // Bytes as they are, telnet commands included; false once the door has closed.
  bool SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // A new window size, as the client tells it after a resize.
  void Resize(int columns, int rows) {
    kind_.columns = columns;
    kind_.rows = rows;
    SendRaw(Naws());
  }

  // Reads for up to `seconds`, until `done` says so; false when it never did.
  template <typename Done>
  bool ReadUntil(double seconds, Done done) {
    auto start = Clock::now();
    while (!done()) {
      double left = seconds - SecondsSince(start);
      if (left <= 0 || closed_) return done();
      struct pollfd fd = {fd_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      char buffer[65536];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        continue;
      }
      raw_.append(buffer, static_cast<size_t>(n));
      Take(std::string(buffer, static_cast<size_t>(n)));
    }
    return true;
  }
  bool WaitFor(const std::string& text, double seconds) {
    return ReadUntil(seconds, [&] { return VisibleText(output_).find(text) != std::string::npos; });
  }
  // Whether the door closes the connection within `seconds`.
  bool WaitClosed(double seconds) {
    return ReadUntil(seconds, [&] { return closed_; });
  }

  const std::string& output() const { return output_; }  // the data, telnet removed
  const std::string& raw() const { return raw_; }        // everything, as it came

 private:
  std::string Naws() const {
    std::string sb = "\xff\xfa\x1f";
    for (int value : {kind_.columns, kind_.rows}) {
      for (char c : {static_cast<char>(value >> 8), static_cast<char>(value & 255)}) {
        sb += c;
        if (static_cast<unsigned char>(c) == 255) sb += c;
      }
    }
    return sb + "\xff\xf0";
  }

  // Takes the door's bytes: data into output(), commands answered as the kind says.
  void Take(const std::string& bytes) {
    for (char ch : bytes) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (!kind_.negotiates) {
        Data(ch);
        continue;
      }
      switch (step_) {
        case 0:
          if (c == 255)
            step_ = 1;
          else
            Data(ch);
          break;
        case 1:
          if (c == 255) {
            Data(ch);
            step_ = 0;
          } else if (c >= 251) {
            verb_ = c;
            step_ = 2;
          } else if (c == 250) {
            sub_.clear();
            step_ = 3;
          } else {
            step_ = 0;
          }
          break;
        case 2:
          Negotiate(verb_, c);
          step_ = 0;
          break;
        case 3:
          if (c == 255)
            step_ = 4;
          else
            sub_ += ch;
          break;
        case 4:
          step_ = c == 240 ? 0 : 3;
          if (c == 240 && sub_ == std::string("\x18\x01", 2))
            SendRaw(std::string("\xff\xfa\x18\x00", 4) + kind_.terminal + "\xff\xf0");
          break;
      }
    }
  }
  void Negotiate(unsigned char verb, unsigned char option) {
    std::string answer = "\xff";
    if (verb == 253) {  // DO: the client takes binary, the window size and the terminal type
      bool takes = option == 0 || option == 31 || option == 24 || option == 3;
      answer += static_cast<char>(takes ? 251 : 252);
      answer += static_cast<char>(option);
      SendRaw(answer);
      if (option == 31) SendRaw(Naws());
    } else if (verb == 251) {  // WILL: the door echoes, suppresses go-ahead, sends binary
      answer += static_cast<char>(253);
      answer += static_cast<char>(option);
      SendRaw(answer);
    }
  }
  void Data(char c) {
    output_ += c;
    if (output_.size() >= 3 && output_.compare(output_.size() - 3, 3, "\x1b[c") == 0 &&
        !kind_.device_answer.empty())
      Send(kind_.device_answer);
  }

  ClientKind kind_;
  int fd_ = -1;
  bool closed_ = false;
  int step_ = 0;
  unsigned char verb_ = 0;
  std::string sub_;
  std::string output_, raw_;
};

}  // namespace door
