// `qel join`: the spools of several hosts gathered into one, each application once with its line,
// however often the join runs and wherever one was killed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner/spool_index.h"
#include "runner_fixture.h"
#include "support/temp_dir.h"

namespace {

using runner_test::ApplicationBytes;
using runner_test::Names;
using runner_test::RunQuietly;
using runner_test::Traced;
using runner_test::WriteText;

// Runs the built qel program's join on small spools made in a temporary directory and compares the
// joined directory and its index with what two hosts should yield. Each test starts from a Hosts,
// which lays out both source spools, supplies the command line and reports any difference as text.
// One test repeats joins, joins back into a source and feeds in bad index lines. The other kills a
// join at each counted system call in turn, then expects one undisturbed join to complete the
// work.
std::string Line(const std::string& file, const std::string& remote) {
  // The tag is the four characters after "-qel-": a name ending in -qel-Zr0J.app gives Zr0J, and
  // Same.1.app still gives Same. Test names therefore need tags of exactly four characters.
  return "{\"file\":\"" + file + "\",\"tag\":\"" + file.substr(file.find("-qel-") + 5, 4) +
         "\",\"remote\":\"" + remote + "\"}\n";
}

// A host's spool: each (file, bytes) with its index line.
void MakeSpool(const std::string& spool,
               const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& remote) {
  std::filesystem::create_directories(spool);
  for (const auto& [file, bytes] : files) {
    WriteText(spool + "/" + file, bytes);
    AppendIndexLine(spool, Line(file, remote), file);
  }
}

// The lines come back without their newlines, and a last line that was cut off is returned like
// the others.
std::vector<std::string> IndexLines(const std::string& spool) {
  std::istringstream in(ReadString(spool + "/index.jsonl"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The root is declared first because the three paths are built from it. Both spools hold the clash
// name with different bytes, so the join has four applications to place under three distinct
// names.
struct Hosts {
  TempDir root;
  std::string a = root.path() + "/a", b = root.path() + "/b", joined = root.path() + "/joined";
  // The same name on both hosts with other bytes: the rare clash of two hosts' names.
  const std::string clash = "20270101T030000Z-0123456789ab-qel-Same.app";
  Hosts() {
    MakeSpool(a,
              {{"20270101T030000Z-aaaaaaaaaaaa-qel-Zr0J.app", ApplicationBytes("Zr0J")},
               {clash, ApplicationBytes("Same on a")}},
              "192.0.2.1");
    MakeSpool(b,
              {{"20270101T030001Z-bbbbbbbbbbbb-qel-Nova.app", ApplicationBytes("Nova")},
               {clash, ApplicationBytes("Same on b")}},
              "192.0.2.2");
  }
  std::vector<std::string> Join() const {
    // The order of the sources matters: a comes first, so its clash file keeps the name and the
    // one from b becomes Same.1.app.
    return {std::string(QEL_BUILD_DIR) + "/qel", "join", "--spool", joined, a, b};
  }
  // What the joined spool must hold; "" when it does.
  std::string Mismatch() const {
    std::ostringstream out;
    std::set<std::string> expected = {"index.jsonl", "20270101T030000Z-aaaaaaaaaaaa-qel-Zr0J.app",
                                      clash, "20270101T030001Z-bbbbbbbbbbbb-qel-Nova.app",
                                      "20270101T030000Z-0123456789ab-qel-Same.1.app"};
    // The whole set of names is compared, so a temporary file left behind by a killed join counts
    // as a mismatch too.
    if (Names(joined) != expected) out << "the spool holds " << Names(joined).size() << " names; ";
    if (ReadString(joined + "/" + clash) != ApplicationBytes("Same on a") ||
        ReadString(joined + "/20270101T030000Z-0123456789ab-qel-Same.1.app") !=
            ApplicationBytes("Same on b"))
      out << "the clash is not both applications; ";
    std::vector<std::string> lines = IndexLines(joined);
    std::vector<std::string> want = {
        Line("20270101T030000Z-aaaaaaaaaaaa-qel-Zr0J.app", "192.0.2.1"), Line(clash, "192.0.2.1"),
        Line("20270101T030001Z-bbbbbbbbbbbb-qel-Nova.app", "192.0.2.2"),
        Line("20270101T030000Z-0123456789ab-qel-Same.1.app", "192.0.2.2")};
    // Line() ends in a newline, which IndexLines() has already removed from the lines read.
    for (std::string& line : want) line.pop_back();
    // Sorted copies make the comparison independent of the order in which lines were added, yet a
    // doubled line still shows. The unsorted lines are kept for the message.
    std::vector<std::string> sorted_lines = lines, sorted_want = want;
    std::sort(sorted_lines.begin(), sorted_lines.end());
    std::sort(sorted_want.begin(), sorted_want.end());
    if (sorted_lines != sorted_want) {
      out << "the index:";
      for (const std::string& line : lines) out << "\n  " << line;
    }
    return out.str();
  }
};

TEST(SpoolJoin, GathersEveryApplicationOnceAndRunsAgainWithoutASecond) {
  Hosts hosts;
  // A line torn by a runner killed mid-write, and one that names no application: both left out.
  std::string torn = "{\"file\":\"20270101T030002Z-cccccccccccc-qel-Torn.app\",\"ta";
  WriteText(hosts.b + "/index.jsonl", ReadString(hosts.b + "/index.jsonl") + torn);
  ASSERT_EQ(RunQuietly(hosts.Join(), hosts.root.path(), "/dev/null"), 0);
  EXPECT_EQ(hosts.Mismatch(), "");
  std::string once = ReadString(hosts.joined + "/index.jsonl");
  ASSERT_EQ(RunQuietly(hosts.Join(), hosts.root.path(), "/dev/null"), 0);
  // Compared as whole text, so a second join may not reorder or rewrite the lines either.
  EXPECT_EQ(ReadString(hosts.joined + "/index.jsonl"), once) << "a second join added lines";
  EXPECT_EQ(hosts.Mismatch(), "");

  // The joined spool joined into one of its sources: only what that one lacks arrives.
  ASSERT_EQ(
      RunQuietly({std::string(QEL_BUILD_DIR) + "/qel", "join", "--spool", hosts.a, hosts.joined},
                 hosts.root.path(), "/dev/null"),
      0);
  // Spool a began with two lines and already has Zr0J and its own Same; Nova and Same.1 are added,
  // which makes four.
  EXPECT_EQ(IndexLines(hosts.a).size(), 4u);

  // A line naming a file outside the spool, or a file missing, fails that line alone.
  std::string bad = hosts.root.path() + "/bad";
  std::filesystem::create_directories(bad);
  WriteText(bad + "/index.jsonl", "{\"file\":\"../a/" + hosts.clash + "\",\"tag\":\"x\"}\n" +
                                      Line("20270101T030003Z-dddddddddddd-qel-Gone.app", "x"));
  EXPECT_EQ(RunQuietly({std::string(QEL_BUILD_DIR) + "/qel", "join", "--spool", hosts.joined, bad},
                       hosts.root.path(), "/dev/null"),
            1);
  EXPECT_EQ(ReadString(hosts.joined + "/index.jsonl"), once);
}

// The calls a join is made of.
const char kCalls[] =
    "openat,close,read,pread64,write,fsync,link,unlink,ftruncate,flock,newfstatat,fstat,statx,"
    "lstat,mkdir";

TEST(SpoolJoin, KilledAtAnyCallIsFinishedByTheNextJoin) {
  // A trial run on a trivial command: strace can be installed and still be refused the right to
  // trace, and then the test is skipped.
  if (RunQuietly({"strace", "-qq", "-o", "/dev/null", "true"}, "/", "/dev/null") != 0)
    GTEST_SKIP() << "strace is not installed or may not trace here";
  std::map<std::string, int> counts;
  {
    Hosts hosts;
    std::string log = hosts.root.path() + "/calls.log";
    RunQuietly(Traced(hosts.Join(), {"-o", log, "-e", std::string("trace=") + kCalls}),
               hosts.root.path(), "/dev/null");
    std::istringstream lines(ReadString(log));
    for (std::string line; std::getline(lines, line);) {
      // Only lines that start with a call's name are counted, such as "openat(...) = 3"; strace's
      // notes on exits and signals start with + or -.
      size_t paren = line.find('(');
      if (paren != std::string::npos && paren > 0 && line[0] >= 'a' && line[0] <= 'z')
        ++counts[line.substr(0, paren)];
    }
  }
  // Without this, an empty log would leave the loop below with nothing to kill, and the test would
  // pass having tried nothing.
  ASSERT_GT(counts["link"], 0) << "the undisturbed join placed nothing";
  int points = 0, failures = 0;
  for (const auto& [call, count] : counts) {
    // Numbering starts at 1, as strace's when= does: a call counted three times gives three runs,
    // killed at its first, second and third use. Five failures end the search, since every point
    // costs two joins.
    for (int n = 1; n <= count && failures < 5; ++n, ++points) {
      // Fresh spools for each kill point, so that nothing left by an earlier kill can help or
      // hinder this one.
      Hosts hosts;
      std::string inject = "inject=" + call + ":signal=KILL:when=" + std::to_string(n);
      // The status of this run is ignored because it is meant to die; only the next join, run
      // without strace, is judged.
      RunQuietly(Traced(hosts.Join(), {"-o", "/dev/null", "-e", "trace=" + call, "-e", inject}),
                 hosts.root.path(), "/dev/null");
      int status = RunQuietly(hosts.Join(), hosts.root.path(), "/dev/null");
      std::string mismatch = hosts.Mismatch();
      if (status != 0 || !mismatch.empty()) ++failures;
      EXPECT_EQ(status, 0) << "killed at " << call << " #" << n;
      EXPECT_EQ(mismatch, "") << "killed at " << call << " #" << n;
    }
  }
  std::printf("%d kill points\n", points);
}

}  // namespace
