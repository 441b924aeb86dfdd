// Every program the build makes answers the two questions a newcomer asks first: --help (its
// usage on standard output, status 0) and --version (its name and version), and refuses an
// unknown option on standard error with a status that is not 0, naming itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "e2e/tmux_harness.h"

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

Outcome RunProgram(const std::string& program, const std::string& argument) {
  e2e::ProgramDirectory dir([](const std::string&) {});
  std::string command = std::string(QEL_BUILD_DIR) + "/" + program + " " + argument + " 2>" +
                        dir.path() + "/err.txt </dev/null";
  Outcome o{-1, "", ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) o.out += buffer;
  int status = pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = dir.File("err.txt");
  return o;
}

TEST(EveryProgram, AnswersHelpAndVersionAndNamesItself) {
  struct Program {
    const char* file;
    const char* name;  // as its texts name it
  } programs[] = {
      {"qel.exe", "qel"},
      {"qel", "qel"},
      {"qelpack", "qelpack"},
      {"qel-web", "qel-web"},
      {"qel-proxy-receiver", "qel-proxy-receiver"},
      {"qel-notify-mail", "qel-notify-mail"},
      {"qel-telnet", "qel-telnet"},
  };
  for (const Program& p : programs) {
    Outcome help = RunProgram(p.file, "--help");
    EXPECT_EQ(help.status, 0) << p.file << help.err;
    EXPECT_NE(help.out.find("usage"), std::string::npos) << p.file << ": " << help.out;
    EXPECT_NE(help.out.find(p.name), std::string::npos) << p.file << ": " << help.out;
    EXPECT_EQ(help.err, "") << p.file;

    Outcome version = RunProgram(p.file, "--version");
    EXPECT_EQ(version.status, 0) << p.file << version.err;
    EXPECT_EQ(version.out.rfind(p.name, 0), 0u) << p.file << ": " << version.out;
    EXPECT_NE(version.out.find(" 1.0"), std::string::npos) << p.file << ": " << version.out;
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << p.file << ": one line";

    Outcome wrong = RunProgram(p.file, "--bogus");
    EXPECT_NE(wrong.status, 0) << p.file;
    EXPECT_EQ(wrong.out, "") << p.file;
    EXPECT_NE(wrong.err.find(p.name), std::string::npos) << p.file << ": " << wrong.err;
    EXPECT_EQ(wrong.err.find("needs a value"), std::string::npos) << p.file << ": " << wrong.err;
  }
}

}  // namespace
