// A real Postfix for the tests, a private instance of the machine's own: a configuration
// directory, queue, data, Maildir and log of the test's own (the machine's /etc/postfix and its
// queue are never touched), no listener at all, local submission through /usr/sbin/sendmail with
// MAIL_CONFIG naming the test's configuration, delivery by the virtual agent into the Maildir and
// no mail that leaves. Postfix honours MAIL_CONFIG from root alone (for anyone else the directory
// must be listed in the system's main.cf), so the tests need root; Usable() says why not otherwise.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/exec_args.h"
#include "support/files.h"

namespace mta {

using ::ReadWholeFile;  // support/files.h

constexpr char kAddress[] = "group@qel.test";  // every mail for qel.test lands in the Maildir

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Whether the master whose pid file is `path` runs (a zombie does not count).
inline bool MasterRuns(const std::string& path) {
  std::string pid = ReadWholeFile(path);
  int number = atoi(pid.c_str());
  if (number <= 0 || kill(number, 0) != 0) return false;
  std::string stat = ReadWholeFile("/proc/" + std::to_string(number) + "/stat");
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

// Runs a command without a shell, its output to `log`; returns its exit status.
inline int Run(const std::vector<std::string>& args, const std::string& log) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) dup2(fd, STDOUT_FILENO), dup2(fd, STDERR_FILENO);
    ExecArgs(args);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string Usable() {
  if (geteuid() != 0) return "a private Postfix takes mail from sendmail only for root";
  for (const char* path : {"/usr/sbin/postfix", "/usr/sbin/sendmail", "/usr/sbin/postdrop"})
    if (access(path, X_OK) != 0) return std::string(path) + " is missing (scripts/deps.sh test)";
  if (!getpwnam("postfix")) return "there is no postfix user";
  return "";
}

class TestPostfix {
 public:
  TestPostfix() {
    char pattern[] = "/tmp/qel-postfix-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);  // postfix's daemons reach the queue through it
    std::filesystem::create_directories(maildir() + "/new");
    std::filesystem::create_directories(maildir() + "/cur");
    std::filesystem::create_directories(maildir() + "/tmp");
    for (const char* sub : {"queue", "data", "config"}) mkdir((dir_ + "/" + sub).c_str(), 0755);
    struct passwd* postfix = getpwnam("postfix");
    if (!postfix || chown((dir_ + "/data").c_str(), postfix->pw_uid, 0) != 0)
      throw std::runtime_error("cannot hand the data directory to postfix");
    std::filesystem::path mail = dir_ + "/mail";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mail))
      chown(entry.path().c_str(), 65534, 65534);
    chown(mail.c_str(), 65534, 65534);
    WriteFile(config() + "/main.cf", MainCf());
    WriteFile(config() + "/master.cf", kMasterCf);
  }
  ~TestPostfix() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TestPostfix(const TestPostfix&) = delete;
  TestPostfix& operator=(const TestPostfix&) = delete;

  // Starts the master and waits (bounded) until it runs.
  void Start() {
    if (Run({"/usr/sbin/postfix", "-c", config(), "start"}, dir_ + "/control.log") != 0)
      throw std::runtime_error("postfix start failed: " + ReadWholeFile(dir_ + "/control.log") +
                               ReadWholeFile(log()));
    for (int i = 0; i < 100 && !MasterRuns(pid_file()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!MasterRuns(pid_file())) throw std::runtime_error("postfix's master did not start");
  }

  // Stops the master and waits (bounded) until it is gone; mail in the queue stays there.
  void Stop() {
    if (!MasterRuns(pid_file())) return;
    Run({"/usr/sbin/postfix", "-c", config(), "stop"}, dir_ + "/control.log");
    for (int i = 0; i < 100 && MasterRuns(pid_file()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  std::string dir() const { return dir_; }
  std::string config() const { return dir_ + "/config"; }
  std::string maildir() const { return dir_ + "/mail/group"; }
  std::string queue() const { return dir_ + "/queue"; }
  std::string log() const { return dir_ + "/postfix.log"; }
  std::string pid_file() const { return dir_ + "/queue/pid/master.pid"; }

  // The delivered messages, whole.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(maildir() + "/new", error))
      messages.push_back(ReadWholeFile(entry.path().string()));
    return messages;
  }

  // Files waiting in one of the queue's directories (maildrop: taken from sendmail, not yet
  // picked up).
  size_t Queued(const std::string& sub) const {
    size_t n = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(queue() + "/" + sub, error))
      n += entry.is_regular_file();
    return n;
  }

 private:
  static constexpr const char* kMasterCf =
      // Only what local submission and virtual delivery need; nothing chrooted, no smtpd.
      "pickup    unix  n       -       n       1       1       pickup\n"
      "cleanup   unix  n       -       n       -       0       cleanup\n"
      "qmgr      unix  n       -       n       300     1       qmgr\n"
      "rewrite   unix  -       -       n       -       -       trivial-rewrite\n"
      "bounce    unix  -       -       n       -       0       bounce\n"
      "defer     unix  -       -       n       -       0       bounce\n"
      "trace     unix  -       -       n       -       0       bounce\n"
      "verify    unix  -       -       n       -       1       verify\n"
      "flush     unix  n       -       n       1000?   0       flush\n"
      "proxymap  unix  -       -       n       -       -       proxymap\n"
      "showq     unix  n       -       n       -       -       showq\n"
      "error     unix  -       -       n       -       -       error\n"
      "retry     unix  -       -       n       -       -       error\n"
      "discard   unix  -       -       n       -       -       discard\n"
      "virtual   unix  -       n       n       -       -       virtual\n"
      "anvil     unix  -       -       n       -       1       anvil\n"
      "scache    unix  -       -       n       -       1       scache\n"
      "postlog   unix-dgram n  -       n       -       1       postlogd\n";

  std::string MainCf() const {
    return "compatibility_level = 3.6\n"
           "queue_directory = " +
           dir_ +
           "/queue\n"
           "data_directory = " +
           dir_ +
           "/data\n"
           "maillog_file_prefixes = " +
           dir_ +
           "\n"
           "maillog_file = " +
           log() +
           "\n"
           "myhostname = qel-test.invalid\n"
           "mydomain = invalid\n"
           "myorigin = qel-test.invalid\n"
           "mydestination =\n"
           "inet_interfaces = loopback-only\n"
           "inet_protocols = ipv4\n"
           "virtual_mailbox_domains = qel.test\n"
           "virtual_mailbox_base = " +
           dir_ +
           "/mail\n"
           "virtual_mailbox_maps = static:group/\n"
           "virtual_uid_maps = static:65534\n"
           "virtual_gid_maps = static:65534\n"
           "virtual_minimum_uid = 1\n"
           "default_transport = error:no mail leaves this test\n"
           "relay_transport = error:no mail leaves this test\n"
           "biff = no\n";
  }

  std::string dir_;
};

}  // namespace mta
