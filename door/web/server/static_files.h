// The page and everything it loads, from a fixed table: no request path ever becomes a file path,
// so nothing outside these files can be read through the server. The files are read once at
// start (a missing one stops the server there) and served from memory.
#pragma once

#include <map>
#include <string>

#include "http_request.h"

struct StaticFile {
  std::string body;
  std::string type;
};

// What an answer is: its head, and the body to send after it (null: none, or in the head).
struct StaticAnswer {
  std::string head;
  const std::string* body = nullptr;
};

class StaticFiles {
 public:
  // Reads every file of the table: the page's own from `root` (door/web), xterm.js's from its
  // node_modules, the font from `font`. Throws std::runtime_error naming a file it cannot read.
  StaticFiles(const std::string& root, const std::string& font);

  // The answer to plain request `request`: GET and HEAD only, 400 for a target that is no path,
  // 404 for any path not in the table.
  StaticAnswer Answer(const HttpRequest& request, bool keep_alive) const;

 private:
  std::map<std::string, StaticFile> files_;  // by URL path
};
