/*
 * Composes answers as strings and sends nothing. AnswerHead gives the head alone, so its caller
 * must follow it with a body that fits `content_length`, while ClosingAnswer includes the body and
 * counts it itself. Both take the reason phrase from StatusText.
 */
#include "http_answer.h"

#include <time.h>

namespace {

// The Date header's value for now (RFC 9110 5.6.7), made once a second.
std::string DateNow() {
  // The text is kept between calls without a lock, so calls must come from one thread. It holds
  // the 29 characters of the date and the closing zero.
  static time_t made_at = 0;
  static char text[40] = "";
  time_t now = time(nullptr);
  if (now != made_at) {
    struct tm parts;
    gmtime_r(&now, &parts);
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    made_at = now;
  }
  return text;
}

}  // namespace

std::string_view StatusText(int status) {
  switch (status) {
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 421:
      return "Misdirected Request";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    default:
      return "Unknown";
  }
}

std::string AnswerHead(int status, const HeaderList& headers, size_t content_length,
                       bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
  head += StatusText(status);
  head += "\r\n";
  // Names and values are copied as they are; a CR or LF in one would end its line early.
  for (const auto& [name, value] : headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "Content-Length: " + std::to_string(content_length) + "\r\n";
  head += "Date: " + DateNow() + "\r\n";
  head += keep_alive ? "Connection: keep-alive\r\nKeep-Alive: timeout=" +
                           std::to_string(kKeepAliveSeconds) + "\r\n\r\n"
                     : "Connection: close\r\n\r\n";
  return head;
}

std::string ClosingAnswer(int status, std::string_view body) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " ";
  answer += StatusText(status);
  answer += "\r\nConnection: close\r\n";
  // An empty body has no type to declare, but its length of 0 is still sent.
  if (!body.empty()) answer += "Content-Type: text/plain\r\n";
  answer += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  answer += body;
  return answer;
}
