// The program's folders as floors: each folder's files include only its own folder and those its
// library links (src/CMakeLists.txt, directly or through the libraries below), so the folders
// stand in no circle; and the map of the layout (docs/contributing.md, which the README links)
// names every folder of the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
const std::string kSource = QEL_SOURCE_DIR;

// For each src/ folder made into a library, the folders its library reaches, itself included.
std::map<std::string, std::set<std::string>> Reach() {
  std::string text = ReadString(kSource + "/src/CMakeLists.txt");
  std::regex call(R"(qel_folder_library\((qel\w+) src/(\w+)([^)]*)\))");
  std::map<std::string, std::string> folder_of;  // library -> folder
  std::map<std::string, std::set<std::string>> reach;
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
    std::string library = (*it)[1], folder = (*it)[2], links = (*it)[3];
    folder_of[library] = folder;
    std::set<std::string>& mine = reach[folder];
    mine.insert(folder);
    // The system's own layer: src/posix on POSIX (the Windows build links its system library).
    if (links.find("${system_links}") != std::string::npos) mine.insert("posix");
    std::regex word(R"(\bqel\w+)");
    for (std::sregex_iterator l(links.begin(), links.end(), word); l != end; ++l)
      if (folder_of.count(l->str())) {
        const std::set<std::string>& below = reach[folder_of[l->str()]];
        mine.insert(below.begin(), below.end());
      }
  }
  return reach;
}

TEST(Floors, EveryFolderIncludesOnlyTheFoldersItsLibraryLinks) {
  std::map<std::string, std::set<std::string>> reach = Reach();
  ASSERT_GE(reach.size(), 10u);
  // A new folder is built only once it has its line at its floor in src/CMakeLists.txt.
  for (const auto& entry : fs::directory_iterator(kSource + "/src")) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(reach.count(entry.path().filename().string()))
        << entry.path() << " is not made into a library in src/CMakeLists.txt";
  }
  std::regex include(R"re(#include "(\w+)/)re");
  for (const auto& [folder, reached] : reach) {
    for (const auto& entry : fs::recursive_directory_iterator(kSource + "/src/" + folder)) {
      std::string name = entry.path().filename().string();
      // main.cpp is a program of its own above every library of its folder.
      if (!entry.is_regular_file() || name == "main.cpp") continue;
      std::string text = ReadString(entry.path().string());
      for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
        std::string target = (*it)[1];
        if (!fs::is_directory(kSource + "/src/" + target) || !reach.count(target)) continue;
        EXPECT_TRUE(reached.count(target)) << entry.path().string() << " includes " << target
                                           << "/, which " << folder << "'s library does not link";
      }
    }
  }
}

TEST(Floors, TheMapOfTheLayoutNamesEveryFolder) {
  std::string guide = ReadString(kSource + "/docs/contributing.md");
  size_t layout = guide.find("\n## Layout");
  ASSERT_NE(layout, std::string::npos);
  std::string map = guide.substr(layout, guide.find("\n## ", layout + 1) - layout);
  for (const char* top : {"src", "door", "tools"})
    for (const auto& entry : fs::directory_iterator(kSource + "/" + top))
      if (entry.is_directory()) {
        std::string sub = entry.path().filename().string(), folder = std::string(top) + "/" + sub;
        // Named whole, or by its own name in the row of its parent.
        size_t row = map.find("| `" + std::string(top) + "` |");
        std::string parent =
            row == std::string::npos ? "" : map.substr(row, map.find('\n', row) - row);
        EXPECT_TRUE(map.find("`" + folder + "`") != std::string::npos ||
                    parent.find("`" + sub + "`") != std::string::npos)
            << folder;
      }
  for (const auto& entry : fs::directory_iterator(kSource))
    if (entry.is_directory() && entry.path().filename().string() != ".git" &&
        entry.path().filename().string().rfind("build", 0) != 0) {
      std::string folder = entry.path().filename().string();
      EXPECT_NE(map.find("`" + folder), std::string::npos) << folder;
    }
}

}  // namespace
