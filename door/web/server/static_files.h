// The page and everything it loads, from a fixed table: no request path ever becomes a file path,
// so nothing outside these files can be read through the server. The files are read once at
// start (a missing one stops the server there) and served from memory, each also in gzip form
// made then, never per request. The pages name the files they load with a version (`?v=` and a
// hash of the content), so a browser keeps those for good and asks again only for the pages,
// which carry validators and come back as 304 Not Modified while they are unchanged.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "http_request.h"

struct StaticFile {
  std::string body;
  std::string gzipped;  // empty: sent as it is (gzip makes it no smaller)
  std::string type;
  std::string version;  // a hash of `body`, in the ETag and in the links to the file
};

// What an answer is: its head, and the body to send after it (null: none, or in the head).
struct StaticAnswer {
  std::string head;
  const std::string* body = nullptr;
};

class StaticFiles {
 public:
  // Reads every file of the table: the page's own from `root` (door/web), xterm.js's from its
  // node_modules, the font from `font` (cut down to the glyphs the page shows). Throws
  // std::runtime_error naming a file it cannot read.
  StaticFiles(const std::string& root, const std::string& font);

  // The answer to plain request `request`: GET and HEAD only, 400 for a target that is no path,
  // 404 for any path not in the table, 304 when the request names the version it holds.
  StaticAnswer Answer(const HttpRequest& request, bool keep_alive) const;

  // The file served at `path`, or null.
  const StaticFile* Find(const std::string& path) const;

 private:
  std::map<std::string, StaticFile> files_;  // by URL path
};

// The characters the page's font must hold: code page 437's glyphs, ASCII, and the page's own.
std::vector<char32_t> ScreenCharacters();

// Whether the Accept-Encoding value `accepted` takes gzip.
bool AcceptsGzip(const std::string& accepted);

// Whether the If-None-Match value `tags` names the entity tag `etag` (or is "*").
bool NamesTag(const std::string& tags, const std::string& etag);
