#include "http_request.h"

#include <algorithm>

namespace {

// Token characters (RFC 9110 5.6.2): header names and methods.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// A header value's bytes: tab, space, visible ASCII and bytes from 0x80 up; no control byte.
bool IsValueChar(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether comma-separated `list` holds `token` (lower case), as Connection lists its options.
bool ListHas(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (Lower(Trim(list.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool ParseRequestLine(std::string_view line, HttpRequest& request) {
  size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view method = line.substr(0, first);
  std::string_view target = line.substr(first + 1, second - first - 1);
  std::string_view version = line.substr(second + 1);
  if (!IsToken(method) || target.empty()) return false;
  for (char c : target) {
    if (c <= 0x20 || c == 0x7F) return false;  // also rejects bytes from 0x80 (char is signed)
  }
  if (version == "HTTP/1.1") {
    request.minor_version = 1;
  } else if (version == "HTTP/1.0") {
    request.minor_version = 0;
  } else {
    return false;
  }
  request.method = std::string(method);
  request.target = std::string(target);
  return true;
}

// A Content-Length: digits only, at most 18 of them.
bool ParseLength(std::string_view text, uint64_t& length) {
  if (text.empty() || text.size() > 18) return false;
  length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + uint64_t(c - '0');
  }
  return true;
}

bool ParseHeaderLine(std::string_view line, HttpRequest& request) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
  std::string_view value = line.substr(colon + 1);
  if (!std::all_of(value.begin(), value.end(), IsValueChar)) return false;
  request.headers.emplace_back(Lower(line.substr(0, colon)), std::string(Trim(value)));
  return true;
}

// The framing headers checked as a whole: one Host for HTTP/1.1, one length, never a length
// beside chunks (the smuggling pair). A transfer coding other than chunked is one the door does
// not read (501); taking a look-alike such as "xchunked" for chunked would read the body
// differently from a proxy that does not.
HttpParse CheckFraming(HttpRequest& request) {
  int hosts = 0;
  bool have_length = false, have_coding = false, unknown_coding = false;
  for (const auto& [name, value] : request.headers) {
    if (name == "host") {
      ++hosts;
    } else if (name == "content-length") {
      uint64_t length;
      if (!ParseLength(value, length)) return HttpParse::kBad;
      if (have_length && length != request.content_length) return HttpParse::kBad;
      have_length = true;
      request.content_length = length;
    } else if (name == "transfer-encoding") {
      // Codings listed in one header or several; chunked alone is read, once.
      std::string_view list = value;
      while (!list.empty()) {
        size_t comma = list.find(',');
        std::string coding = Lower(Trim(list.substr(0, comma)));
        if (request.chunked) return HttpParse::kBad;  // a coding after chunked: no end known
        if (coding == "chunked") {
          request.chunked = true;
        } else if (!coding.empty()) {
          unknown_coding = true;
        }
        have_coding = true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
    }
  }
  if (hosts > 1 || (hosts == 0 && request.minor_version == 1)) return HttpParse::kBad;
  if (have_length && have_coding) return HttpParse::kBad;
  if (have_coding && !request.chunked && !unknown_coding) return HttpParse::kBad;  // empty
  if (unknown_coding) return HttpParse::kNotImplemented;
  const std::string* connection = request.Header("connection");
  if (request.minor_version == 1) {
    request.keep_alive = !(connection && ListHas(*connection, "close"));
  } else {
    request.keep_alive = connection && ListHas(*connection, "keep-alive");
  }
  request.upgrade = connection && ListHas(*connection, "upgrade") && request.Header("upgrade");
  return HttpParse::kComplete;
}

}  // namespace

const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

HttpParse ParseHttpRequest(std::string_view buffer, HttpScan& scan, HttpRequest& request,
                           size_t& consumed) {
  // Empty lines before a request are skipped, as after a client's stray CR LF; they count
  // against the header bytes like the rest, so that no stream of them is ever kept.
  size_t start = scan.blank;
  while (buffer.size() - start >= 2 && start < kMaxHeaderBytes &&
         buffer.compare(start, 2, "\r\n") == 0)
    start += 2;
  scan.blank = start;
  size_t from = std::max(scan.searched, start + 3) - 3;
  size_t end = buffer.find("\r\n\r\n", from);
  if (end == std::string_view::npos || end + 4 > kMaxHeaderBytes) {
    if (buffer.size() > kMaxHeaderBytes) return HttpParse::kTooLarge;
    scan.searched = buffer.size();
    return HttpParse::kIncomplete;
  }
  request = HttpRequest();
  std::string_view section = buffer.substr(start, end + 2 - start);  // each line with its CR LF
  bool first = true;
  while (!section.empty()) {
    size_t line_end = section.find("\r\n");
    std::string_view line = section.substr(0, line_end);
    section.remove_prefix(line_end + 2);
    // A bare CR or LF inside a line would end it for another reader.
    if (line.find_first_of("\r\n") != std::string_view::npos) return HttpParse::kBad;
    if (first ? !ParseRequestLine(line, request) : !ParseHeaderLine(line, request))
      return HttpParse::kBad;
    first = false;
  }
  HttpParse framing = CheckFraming(request);
  if (framing != HttpParse::kComplete) return framing;
  consumed = end + 4;
  return HttpParse::kComplete;
}
