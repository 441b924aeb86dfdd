// What the README and the documents under docs/ promise a newcomer, checked against the tree: every
// link leads to a file or heading that is there, the table of contents names the README's own
// headings, and the test packages named are the ones scripts/deps.sh installs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

const std::string kSource = QEL_SOURCE_DIR;

// A heading's anchor as GitHub makes it: lower case, spaces to '-', punctuation dropped.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_')
      anchor += static_cast<char>(std::tolower(c));
    else if (c == ' ')
      anchor += '-';
  }
  return anchor;
}

std::set<std::string> Anchors(const std::string& text) {
  std::set<std::string> anchors;
  std::regex heading("(^|\n)#+ ([^\n]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), heading), end; it != end; ++it)
    anchors.insert(Anchor((*it)[2]));
  return anchors;
}

std::vector<std::string> Documents() {
  std::vector<std::string> files = {kSource + "/README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/docs"))
    if (entry.path().extension() == ".md") files.push_back(entry.path().string());
  return files;
}

TEST(Readme, EveryLinkLeadsSomewhere) {
  std::regex link("\\]\\(([^)\\s]+)\\)");
  int links = 0;
  for (const std::string& file : Documents()) {
    std::string text = ReadString(file);
    std::filesystem::path dir = std::filesystem::path(file).parent_path();
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      std::string target = (*it)[1];
      if (target.rfind("http", 0) == 0) continue;
      ++links;
      std::string path = target.substr(0, target.find('#'));
      std::string anchor =
          target.find('#') == std::string::npos ? "" : target.substr(target.find('#') + 1);
      std::filesystem::path resolved = path.empty() ? std::filesystem::path(file) : dir / path;
      ASSERT_TRUE(std::filesystem::exists(resolved)) << file << ": " << target;
      if (!anchor.empty()) {
        EXPECT_EQ(Anchors(ReadString(resolved.string())).count(anchor), 1u)
            << file << ": " << target;
      }
    }
  }
  EXPECT_GT(links, 20);
}

// The README starts where a newcomer does: the two commands, the keys and the errors come before
// anything else, and the contents list every section of its own.
TEST(Readme, ContentsListEverySection) {
  std::string readme = ReadString(kSource + "/README.md");
  std::regex section("\n## ([^\n]+)");
  std::vector<std::string> sections;
  for (std::sregex_iterator it(readme.begin(), readme.end(), section), end; it != end; ++it)
    sections.push_back((*it)[1]);
  ASSERT_GE(sections.size(), 5u);
  EXPECT_EQ(sections[0], "Contents");
  EXPECT_EQ(std::vector<std::string>(sections.begin() + 1, sections.begin() + 4),
            (std::vector<std::string>{"Two commands", "Keys", "When it stops with an error"}));
  size_t contents_end = readme.find("\n## ", readme.find("## Contents") + 3);
  std::string contents = readme.substr(0, contents_end);
  for (size_t i = 1; i < sections.size(); ++i)
    EXPECT_NE(contents.find("](#" + Anchor(sections[i]) + ")"), std::string::npos) << sections[i];
}

TEST(Readme, NamesEveryTestPackage) {
  std::string deps = ReadString(kSource + "/scripts/deps.sh");
  std::string readme = ReadString(kSource + "/README.md");
  std::string two_commands = readme.substr(readme.find("## Two commands"));
  two_commands = two_commands.substr(0, two_commands.find("\n## "));
  std::regex need("\nneed (test|package) ([^ ]+) ");
  int packages = 0;
  for (std::sregex_iterator it(deps.begin(), deps.end(), need), end; it != end; ++it, ++packages)
    EXPECT_NE(two_commands.find("`" + (*it)[2].str() + "`"), std::string::npos) << (*it)[2];
  EXPECT_GT(packages, 20);
}

}  // namespace
