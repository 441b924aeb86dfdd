// The package's settings file against the doors' defaults: every setting the doors read is in
// it, each with a comment naming its default, and that default is the one the programs (the
// doors' defaults) or the start scripts (the SSH door's sshd) take when the value is empty.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "runner/door_defaults.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Entry {
  std::string value, comment;  // the comment lines just above it, joined
};

// The settings of the file, each with the comment above it; settings on the lines right after
// another share its comment (QEL_WEB_PROXY_SOCKET and _GROUP).
std::map<std::string, Entry> SettingsOf(const std::string& text) {
  std::map<std::string, Entry> settings;
  std::istringstream in(text);
  std::string line, comment, shared;
  std::smatch m;
  static const std::regex kSetting("^(QEL_[A-Z_]+)=(.*)$");
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      size_t text_at = line.find_first_not_of("# ");
      if (text_at != std::string::npos) comment += line.substr(text_at) + " ";
      shared.clear();
    } else if (std::regex_match(line, m, kSetting)) {
      EXPECT_EQ(settings.count(m[1]), 0u) << m[1] << " twice";
      if (comment.empty()) comment = shared;
      settings[m[1]] = {m[2], comment};
      shared = comment;
      comment.clear();
    } else {
      comment.clear();
      shared.clear();
    }
  }
  return settings;
}

// "(default 20)", "(default 10:30:100: ...", "(default 600; 0: never)": the default's text.
std::string DefaultIn(const std::string& comment) {
  std::smatch m;
  static const std::regex kDefault("\\(default ([^ ;,)]+)");
  if (!std::regex_search(comment, m, kDefault)) return "";
  std::string value = m[1];
  while (!value.empty() && (value.back() == ':' || value.back() == '.')) value.pop_back();
  return value;
}

// The start scripts that read /etc/default/qel.
const char* const kScripts[] = {"door_settings.sh", "qel-ssh-door",    "qel-ssh-proxy",
                                "qel-web-door",     "qel-telnet-door", "qel-recover-run",
                                "qel-notify-run"};

// The defaults the start scripts give settings of their own: `number NAME DEFAULT ...` and
// `setting NAME DEFAULT`.
std::map<std::string, std::string> ScriptDefaults() {
  std::map<std::string, std::string> defaults;
  static const std::regex kCall("(?:number|setting|path) (QEL_[A-Z_]+) ([^ '\")]+)");
  for (const char* script : kScripts) {
    std::string text = Read(std::string(QEL_SOURCE_DIR) + "/packaging/lib/" + script);
    for (std::sregex_iterator i(text.begin(), text.end(), kCall), end; i != end; ++i)
      defaults[(*i)[1]] = (*i)[2];
  }
  return defaults;
}

// Every QEL_ variable the doors read: those the web server takes from its environment, and every
// one the start scripts name.
std::set<std::string> NamesRead() {
  std::set<std::string> names;
  auto collect = [&](const std::string& text, const std::regex& pattern) {
    for (std::sregex_iterator i(text.begin(), text.end(), pattern), end; i != end; ++i)
      names.insert((*i)[1]);
  };
  collect(Read(std::string(QEL_SOURCE_DIR) + "/door/web/server/web_options.cpp"),
          std::regex("\"(QEL_[A-Z_]+)\""));
  for (const char* script : kScripts)
    collect(Read(std::string(QEL_SOURCE_DIR) + "/packaging/lib/" + script),
            std::regex("\\b(QEL_[A-Z_]+)\\b"));
  // Set by the start scripts themselves, not by the operator.
  for (const char* own :
       {"QEL_LIB", "QEL_STATE", "QEL_PROXY_RECORDS", "QEL_WEB_RUNNER", "QEL_WEB_ROOT"})
    names.erase(own);
  return names;
}

TEST(SettingsFile, EachDefaultNamedIsTheOneTheDoorsTake) {
  std::map<std::string, Entry> file =
      SettingsOf(Read(std::string(QEL_SOURCE_DIR) + "/packaging/default"));
  for (const door_defaults::Setting& s : door_defaults::kSettings) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(file.count(s.name), 1u);
    EXPECT_EQ(DefaultIn(file[s.name].comment), std::to_string(s.value)) << file[s.name].comment;
    EXPECT_EQ(file[s.name].value, "");  // empty: the programs' default applies
  }
  for (const auto& [name, value] : ScriptDefaults()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(file.count(name), 1u);
    EXPECT_EQ(DefaultIn(file[name].comment), value) << file[name].comment;
    EXPECT_EQ(file[name].value, "");
  }
}

TEST(SettingsFile, EverySettingTheDoorsReadIsThereWithAComment) {
  std::map<std::string, Entry> file =
      SettingsOf(Read(std::string(QEL_SOURCE_DIR) + "/packaging/default"));
  for (const std::string& name : NamesRead()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(file.count(name), 1u);
    EXPECT_FALSE(file[name].comment.empty());
  }
  std::set<std::string> read = NamesRead();
  for (const auto& [name, entry] : file)
    EXPECT_EQ(read.count(name), 1u) << name << " is read by no door";
}

TEST(SettingsFile, DefaultsAreFoundInTheirComments) {
  const std::pair<const char*, const char*> cases[] = {
      {" Seconds (default 20). ", "20"},
      {" START:RATE:FULL (default 10:30:100: past 10 ...", "10:30:100"},
      {" Seconds without a key (default 600; 0: never). ", "600"},
      {" Where (one file each; default /var/spool/qel). ", ""},
      {" No default here. ", ""},
  };
  for (const auto& [comment, value] : cases) EXPECT_EQ(DefaultIn(comment), value) << comment;
}

}  // namespace
