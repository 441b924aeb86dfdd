#include "static_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "door_log.h"
#include "font_subset.h"
#include "gzip.h"
#include "header_text.h"
#include "http_answer.h"
#include "posix/unique_fd.h"
#include "request_path.h"
#include "vga/cp437.h"

namespace {

// The page may load only what this server serves and talk only to it. xterm.js sets its colour
// rules through a <style> element, hence 'unsafe-inline' for styles (not for scripts).
constexpr char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// A file asked for by its version stays as it is: kept a year without asking again.
constexpr char kForGood[] = "public, max-age=31536000, immutable";
// Anything else is asked for again each time; while unchanged, that costs a 304.
constexpr char kAskAgain[] = "no-cache";

// Every answer's; the policies bind documents only, so scripts, styles and the font go without
// them (a few hundred bytes less each, on a slow link).
const HeaderList& CommonHeaders(bool document = true) {
  static const HeaderList documents = {
      {"Content-Security-Policy", kPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  static const HeaderList others = {{"X-Content-Type-Options", "nosniff"}};
  return document ? documents : others;
}

constexpr char kJs[] = "text/javascript; charset=utf-8";
constexpr char kCss[] = "text/css; charset=utf-8";
constexpr char kHtml[] = "text/html; charset=utf-8";

struct Route {
  const char* path;  // URL path
  const char* file;  // below the root; "@font": the font; "/dev/null": an empty answer
  const char* type;
};

// The table. The favicon is none: an empty answer rather than a 404 in the browser's log. The
// pages come after what they load, style sheets before the pages: links are versioned in order.
constexpr Route kRoutes[] = {
    {"/font.ttf", "@font", "font/ttf"},
    {"/page.js", "public/page.js", kJs},
    {"/session_socket.js", "public/session_socket.js", kJs},
    {"/touch.js", "public/touch.js", kJs},
    {"/text.js", "public/text.js", kJs},
    {"/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js", kJs},
    {"/favicon.ico", "/dev/null", "image/x-icon"},
    {"/xterm.css", "node_modules/@xterm/xterm/css/xterm.css", kCss},
    {"/page.css", "public/page.css", kCss},
    {"/text.css", "public/text.css", kCss},
    {"/", "public/index.html", kHtml},
    {"/text", "public/text.html", kHtml},
};

std::string ReadWholeFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw std::runtime_error("cannot read " + path + ": " + strerror(errno));
  std::string body;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("cannot read " + path + ": " + strerror(errno));
    if (got == 0) return body;
    body.append(buffer, size_t(got));
  }
}

// 64-bit FNV-1a of `data`, in hexadecimal: a version that changes with any byte.
std::string Version(const std::string& data) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (char c : data) hash = (hash ^ uint8_t(c)) * 0x100000001b3u;
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[size_t(i)] = kDigits[hash & 15];
  return text;
}

// `body` with every quoted link to a file of `files` that has a version ("/xterm.js") given it
// ("/xterm.js?v=...").
std::string VersionLinks(std::string body, const std::map<std::string, StaticFile>& files) {
  for (const auto& [path, file] : files) {
    if (file.type == kHtml) continue;  // the pages themselves are asked for again each time
    std::string quoted = '"' + path + '"';
    std::string linked = '"' + path + "?v=" + file.version + '"';
    for (size_t at = body.find(quoted); at != std::string::npos;
         at = body.find(quoted, at + linked.size()))
      body.replace(at, quoted.size(), linked);
  }
  return body;
}

std::string Font(const std::string& file) {
  std::string whole = ReadWholeFile(file);
  try {
    return SubsetFont(whole, ScreenCharacters());
  } catch (const std::exception& error) {
    LogError("%s: sent whole: %s", file.c_str(), error.what());
    return whole;
  }
}

// The query of target `target` ("v=..." of "/xterm.js?v=...#x"), or empty.
std::string Query(const std::string& target) {
  size_t mark = target.find('?');
  if (mark == std::string::npos) return "";
  return target.substr(mark + 1, target.find('#', mark) - mark - 1);
}

// A plain-text answer of the table's kind (the common headers first).
StaticAnswer PlainAnswer(int status, std::string_view text, bool keep_alive, bool head_only,
                         bool allow = false) {
  HeaderList headers = CommonHeaders();
  headers.emplace_back("Cache-Control", kAskAgain);
  if (allow) headers.emplace_back("Allow", "GET, HEAD");
  headers.emplace_back("Content-Type", "text/plain");
  StaticAnswer answer;
  answer.head = AnswerHead(status, headers, text.size(), keep_alive);
  if (!head_only) answer.head += text;
  return answer;
}

}  // namespace

std::vector<char32_t> ScreenCharacters() {
  std::vector<char32_t> characters;
  for (char32_t c = 0x20; c < 0x7f; ++c) characters.push_back(c);
  for (int code = 1; code < 256; ++code) characters.push_back(Cp437ToUnicode(uint8_t(code)));
  // The page's own: the key bar's arrows and Backspace, the ellipsis of "connecting…", and the
  // replacement character for bytes that are no UTF-8.
  for (char32_t c : {U'\u2190', U'\u2191', U'\u2192', U'\u2193', U'\u232b', U'\u2026', U'\ufffd'})
    characters.push_back(c);
  return characters;
}

bool AcceptsGzip(const std::string& accepted) {
  int gzip = -1, any = -1;  // -1: not named; 0: refused; 1: taken
  size_t from = 0;
  while (from <= accepted.size()) {
    size_t comma = accepted.find(',', from);
    std::string item = accepted.substr(from, comma == std::string::npos ? comma : comma - from);
    from = comma == std::string::npos ? accepted.size() + 1 : comma + 1;
    size_t semicolon = item.find(';');
    std::string name = Lower(Trim(item.substr(0, semicolon)));
    if (name != "gzip" && name != "x-gzip" && name != "*") continue;
    std::string parameter =
        semicolon == std::string::npos ? "" : Lower(Trim(item.substr(semicolon + 1)));
    parameter.erase(std::remove(parameter.begin(), parameter.end(), ' '), parameter.end());
    // q=0, 0.0, 0.00, 0.000: not acceptable; any other weight is.
    bool taken =
        parameter.rfind("q=", 0) != 0 || parameter.find_first_not_of("0.", 2) != std::string::npos;
    (name == "*" ? any : gzip) = taken ? 1 : 0;
  }
  return gzip >= 0 ? gzip == 1 : any == 1;  // gzip named outright outweighs "*"
}

bool NamesTag(const std::string& tags, const std::string& etag) {
  size_t from = 0;
  while (from <= tags.size()) {
    size_t comma = tags.find(',', from);
    std::string tag = Trim(tags.substr(from, comma == std::string::npos ? comma : comma - from));
    from = comma == std::string::npos ? tags.size() + 1 : comma + 1;
    if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);  // a weak comparison is what GET asks for
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

StaticFiles::StaticFiles(const std::string& root, const std::string& font) {
  for (const Route& route : kRoutes) {
    std::string file = route.file;
    StaticFile entry;
    entry.type = route.type;
    if (file == "@font") {
      entry.body = Font(font);
    } else {
      entry.body = ReadWholeFile(file[0] == '/' ? file : root + "/" + file);
    }
    if (entry.type == kCss || entry.type == kHtml) entry.body = VersionLinks(entry.body, files_);
    entry.version = Version(entry.body);
    if (!entry.body.empty()) {
      std::string gzipped = Gzip(entry.body);
      if (gzipped.size() < entry.body.size()) entry.gzipped = std::move(gzipped);
    }
    files_[route.path] = std::move(entry);
  }
}

const StaticFile* StaticFiles::Find(const std::string& path) const {
  auto found = files_.find(path);
  return found == files_.end() ? nullptr : &found->second;
}

StaticAnswer StaticFiles::Answer(const HttpRequest& request, bool keep_alive) const {
  bool head_only = request.method == "HEAD";
  if (request.method != "GET" && !head_only)
    return PlainAnswer(405, "method not allowed\n", keep_alive, head_only, true);
  std::optional<std::string> path = RequestPath(request.target);
  if (!path) return PlainAnswer(400, "bad request\n", keep_alive, head_only);
  const StaticFile* file = Find(*path);
  if (!file) return PlainAnswer(404, "not found\n", keep_alive, head_only);

  const std::string* accepted = request.Header("accept-encoding");
  bool gzip = !file->gzipped.empty() && accepted && AcceptsGzip(*accepted);
  const std::string& body = gzip ? file->gzipped : file->body;
  // Each form has a tag of its own: a cache must not take one for the other.
  std::string etag = '"' + file->version + (gzip ? "-gz\"" : "\"");
  bool versioned = Query(request.target) == "v=" + file->version;
  HeaderList headers = CommonHeaders(file->type == kHtml);
  headers.emplace_back("Content-Type", file->type);
  headers.emplace_back("Cache-Control", versioned ? kForGood : kAskAgain);
  headers.emplace_back("ETag", etag);
  if (!file->gzipped.empty()) headers.emplace_back("Vary", "Accept-Encoding");
  if (gzip) headers.emplace_back("Content-Encoding", "gzip");
  const std::string* held = request.Header("if-none-match");
  StaticAnswer answer;
  if (held && NamesTag(*held, etag)) {
    // The length a 200 would have had (RFC 9110 8.6); no body follows a 304.
    answer.head = AnswerHead(304, headers, body.size(), keep_alive);
    return answer;
  }
  answer.head = AnswerHead(200, headers, body.size(), keep_alive);
  if (!head_only && !body.empty()) answer.body = &body;
  return answer;
}
