#include "static_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <stdexcept>

#include "http_answer.h"
#include "posix/unique_fd.h"
#include "request_path.h"

namespace {

// The page may load only what this server serves and talk only to it. xterm.js sets its colour
// rules through a <style> element, hence 'unsafe-inline' for styles (not for scripts).
constexpr char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

const HeaderList& CommonHeaders() {
  static const HeaderList headers = {
      {"Content-Security-Policy", kPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-cache"},
  };
  return headers;
}

constexpr char kJs[] = "text/javascript; charset=utf-8";
constexpr char kCss[] = "text/css; charset=utf-8";
constexpr char kHtml[] = "text/html; charset=utf-8";

struct Route {
  const char* path;  // URL path
  const char* file;  // below the root; "@font": the font; "/dev/null": an empty answer
  const char* type;
};

// The table. The favicon is none: an empty answer rather than a 404 in the browser's log.
constexpr Route kRoutes[] = {
    {"/", "public/index.html", kHtml},
    {"/page.js", "public/page.js", kJs},
    {"/page.css", "public/page.css", kCss},
    {"/session_socket.js", "public/session_socket.js", kJs},
    {"/touch.js", "public/touch.js", kJs},
    {"/text", "public/text.html", kHtml},
    {"/text.js", "public/text.js", kJs},
    {"/text.css", "public/text.css", kCss},
    {"/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js", kJs},
    {"/xterm.css", "node_modules/@xterm/xterm/css/xterm.css", kCss},
    {"/font.ttf", "@font", "font/ttf"},
    {"/favicon.ico", "/dev/null", "image/x-icon"},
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

// A plain-text answer of the table's kind (the common headers first).
StaticAnswer PlainAnswer(int status, std::string_view text, bool keep_alive, bool head_only,
                         bool allow = false) {
  HeaderList headers = CommonHeaders();
  if (allow) headers.emplace_back("Allow", "GET, HEAD");
  headers.emplace_back("Content-Type", "text/plain");
  StaticAnswer answer;
  answer.head = AnswerHead(status, headers, text.size(), keep_alive);
  if (!head_only) answer.head += text;
  return answer;
}

}  // namespace

StaticFiles::StaticFiles(const std::string& root, const std::string& font) {
  for (const Route& route : kRoutes) {
    std::string file = route.file;
    if (file == "@font") {
      file = font;
    } else if (file[0] != '/') {
      file = root + "/" + file;
    }
    StaticFile& entry = files_[route.path];
    entry.body = ReadWholeFile(file);
    entry.type = route.type;
  }
}

StaticAnswer StaticFiles::Answer(const HttpRequest& request, bool keep_alive) const {
  bool head_only = request.method == "HEAD";
  if (request.method != "GET" && !head_only)
    return PlainAnswer(405, "method not allowed\n", keep_alive, head_only, true);
  std::optional<std::string> path = RequestPath(request.target);
  if (!path) return PlainAnswer(400, "bad request\n", keep_alive, head_only);
  auto found = files_.find(*path);
  if (found == files_.end()) return PlainAnswer(404, "not found\n", keep_alive, head_only);
  HeaderList headers = CommonHeaders();
  headers.emplace_back("Content-Type", found->second.type);
  StaticAnswer answer;
  answer.head = AnswerHead(200, headers, found->second.body.size(), keep_alive);
  if (!head_only && !found->second.body.empty()) answer.body = &found->second.body;
  return answer;
}
