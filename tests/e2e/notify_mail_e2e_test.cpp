// Told of every application through a real mail system: the SSH door runs qel-notify-mail for
// each application, which hands it to Postfix's sendmail; Postfix delivers into a Maildir. Twenty
// visitors at once: each application arrives once, its attachment byte for byte the spool file.
// A stopped Postfix loses nothing: sendmail leaves the mail in the queue's maildrop and it is
// delivered once Postfix is back; a mail system that cannot take the mail at all makes the
// notifier fail, and the runner's next start sends it. The machine's own /etc/postfix is left
// as it was.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/door_application.h"
#include "e2e/door_crowd.h"
#include "e2e/postfix_harness.h"
#include "e2e/ssh_door_harness.h"
#include "support/base64_decode.h"
#include "support/quoted_printable_decode.h"

namespace {

using door::Drive;
using door::Driven;
using door::ExpectedFile;
using door::PrivateSshd;
using door::ShortApplication;
using door::Visitor;

constexpr double kCrowdSeconds = 240;    // twenty sessions side by side
constexpr double kDeliverySeconds = 60;  // sendmail to the Maildir, pickup polling each second

// qel-notify-mail, its sendmail pointed at the test's Postfix: env sets MAIL_CONFIG, since the
// notifier runs in the runner's environment and sshd gives the runner a clean one.
std::string Notifier(const mta::TestPostfix& postfix) {
  return "/usr/bin/env MAIL_CONFIG=" + postfix.config() + " " + QEL_BUILD_DIR +
         "/qel-notify-mail --sendmail " + mta::kAddress;
}

// One delivered mail: the value of its Message-ID, its text part and its attachment, decoded.
struct Mail {
  std::string message_id, text, attachment, attachment_name;
};

Mail Parse(const std::string& message) {
  Mail mail;
  size_t id = message.find("\nMessage-ID: <");
  if (id != std::string::npos) {
    size_t start = id + 14;
    mail.message_id = message.substr(start, message.find('>', start) - start);
  }
  const std::string text_part =
      "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n";
  size_t text = message.find(text_part);
  if (text != std::string::npos) {
    size_t start = text + text_part.size();
    mail.text = FromQuotedPrintable(message.substr(start, message.find("\n--", start) - start));
  }
  size_t disposition = message.find("Content-Disposition: attachment; filename=\"");
  if (disposition == std::string::npos) return mail;
  size_t name = disposition + 43;
  mail.attachment_name = message.substr(name, message.find('"', name) - name);
  size_t data = message.find("\n\n", disposition) + 2;
  mail.attachment = FromBase64(message.substr(data, message.find("\n--", data) - data));
  return mail;
}

// Waits (bounded) until the Maildir holds `count` messages; returns them parsed.
std::vector<Mail> WaitForMail(const mta::TestPostfix& postfix, size_t count) {
  auto start = door::Clock::now();
  while (postfix.Messages().size() < count && door::SecondsSince(start) < kDeliverySeconds)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<Mail> mails;
  for (const std::string& message : postfix.Messages()) mails.push_back(Parse(message));
  return mails;
}

// Every application of the spool arrived once, as its own mail, byte for byte.
void ExpectEachOnce(const PrivateSshd& sshd, const std::vector<Mail>& mails,
                    const std::map<std::string, ShortApplication>& by_tag) {
  std::set<std::string> files = sshd.Applications();
  EXPECT_EQ(mails.size(), files.size());
  std::set<std::string> ids;
  for (const Mail& mail : mails) {
    std::string file = mail.message_id.substr(0, mail.message_id.size() - 4);  // less "@qel"
    ASSERT_EQ(files.count(file), 1u) << mail.message_id;
    EXPECT_TRUE(ids.insert(file).second) << file << " came twice";
    EXPECT_TRUE(mail.attachment == door::ReadWholeFile(sshd.spool() + "/" + file)) << file;
    std::string tag = file.substr(file.size() - 8, 4);
    EXPECT_EQ(mail.attachment_name, "qel-" + tag + ".app");
    ASSERT_EQ(by_tag.count(tag), 1u) << file;
    EXPECT_TRUE(mail.attachment == ExpectedFile(by_tag.at(tag))) << file;
    // The answers as UTF-8: the CP437 heading's squares and the answer's filler dots as glyphs.
    EXPECT_NE(mail.text.find("\u25a0 General Part \u25a0"), std::string::npos) << mail.text;
    EXPECT_NE(mail.text.find("Handle::::::::::::[" + by_tag.at(tag).handle + "\u00b7"),
              std::string::npos)
        << mail.text;
  }
}

// Runs `visitors` through the door at once; each must end well and be told its application
// reached the group.
std::map<std::string, ShortApplication> Visit(const PrivateSshd& sshd, const std::string& prefix,
                                              int visitors) {
  std::vector<Driven> all(visitors);
  std::map<std::string, ShortApplication> by_tag;
  for (int i = 0; i < visitors; ++i) {
    char handle[8];
    std::snprintf(handle, sizeof handle, "%s%02d", prefix.c_str(), i);
    all[i].application = {handle, i % 2 == 0, std::to_string(i % 10)};
    all[i].visitor = std::make_unique<Visitor>(sshd, "xterm");
    by_tag[handle] = all[i].application;
  }
  Drive(all, kCrowdSeconds);
  for (int i = 0; i < visitors; ++i) {
    EXPECT_EQ(all[i].status, 0) << all[i].visitor->Screen().substr(0, 400);
    EXPECT_TRUE(all[i].visitor->Shows("qel: your application qel-" + all[i].application.handle +
                                      ".app has reached the group."))
        << all[i].visitor->Screen().substr(all[i].visitor->Screen().size() - 300);
  }
  return by_tag;
}

// A later start of the runner, as at boot: `qel --recover` with the same notifier.
void RunRecovery(const PrivateSshd& sshd, const mta::TestPostfix& postfix) {
  std::string log = sshd.dir() + "/recover.log";
  int status = mta::Run({std::string(QEL_BUILD_DIR) + "/qel", "--recover", "--spool", sshd.spool(),
                         "--state", sshd.state(), "--notify", Notifier(postfix)},
                        log);
  EXPECT_EQ(status, 0) << door::ReadWholeFile(log);
}

// The machine's own Postfix configuration, to be found as it was after each test.
std::string SystemConfig() {
  std::string text;
  for (const char* name : {"/etc/postfix/main.cf", "/etc/postfix/master.cf"})
    text += std::string(name) + ":" +
            (std::filesystem::exists(name) ? mta::ReadWholeFile(name) : std::string("none")) + "\n";
  return text;
}

class NotifyMail : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string unusable = mta::Usable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    system_config_ = SystemConfig();
  }
  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_EQ(SystemConfig(), system_config_);
    }
  }

 private:
  std::string system_config_;
};

TEST_F(NotifyMail, TwentyVisitorsAtOnceEachApplicationArrivesOnceByteForByte) {
  mta::TestPostfix postfix;
  postfix.Start();
  // Every visitor comes from 127.0.0.1: one address with room for all of them.
  PrivateSshd sshd(
      {"--max-sessions", "32", "--max-per-address", "32", "--notify", Notifier(postfix)});
  std::map<std::string, ShortApplication> by_tag = Visit(sshd, "Tw", 20);
  std::vector<Mail> mails = WaitForMail(postfix, 20);
  ExpectEachOnce(sshd, mails, by_tag);
  EXPECT_TRUE(sshd.AllSessionsGone(30));
  EXPECT_TRUE(door::Names(sshd.state() + "/notify").empty());
  // Nothing more comes later: no notification was sent twice.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(postfix.Messages().size(), 20u) << door::ReadWholeFile(postfix.log());
}

TEST_F(NotifyMail, AStoppedMailSystemLosesNothing) {
  mta::TestPostfix postfix;
  postfix.Start();  // lays out its queue
  postfix.Stop();
  PrivateSshd sshd({"--notify", Notifier(postfix)});

  // Stopped: sendmail still takes the mail into the queue's maildrop, so the notifiers succeed.
  std::map<std::string, ShortApplication> by_tag = Visit(sshd, "St", 3);
  EXPECT_TRUE(sshd.AllSessionsGone(30));
  EXPECT_TRUE(door::Names(sshd.state() + "/notify").empty());
  EXPECT_EQ(postfix.Queued("maildrop"), 3u);
  EXPECT_TRUE(postfix.Messages().empty());

  // No queue at all: sendmail refuses, the notifier fails, the records stay.
  std::filesystem::rename(postfix.queue(), postfix.queue() + ".away");
  std::map<std::string, ShortApplication> more = Visit(sshd, "Gn", 2);
  by_tag.insert(more.begin(), more.end());
  EXPECT_TRUE(sshd.AllSessionsGone(30));
  EXPECT_EQ(door::Names(sshd.state() + "/notify").size(), 2u);
  EXPECT_NE(door::ReadWholeFile(sshd.state() + "/qel.log").find("tried again later"),
            std::string::npos);
  std::filesystem::rename(postfix.queue() + ".away", postfix.queue());

  // Back: what waited in the maildrop is delivered, and the next start sends the rest.
  postfix.Start();
  RunRecovery(sshd, postfix);
  std::vector<Mail> mails = WaitForMail(postfix, 5);
  ExpectEachOnce(sshd, mails, by_tag);
  EXPECT_TRUE(door::Names(sshd.state() + "/notify").empty());
}

}  // namespace
