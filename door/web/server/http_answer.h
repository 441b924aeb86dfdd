// The status line and headers of the door's HTTP answers, in one form for all of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string_view, std::string_view>>;

// An idle kept-alive connection is closed after this long; answers say so in their headers.
constexpr int kKeepAliveSeconds = 5;

// The reason phrase of `status` ("Not Found").
std::string_view StatusText(int status);

// An answer's head: the status line, `headers`, Content-Length, Date, and whether the connection
// stays open (with the keep-alive time the door gives it), ended by the empty line.
std::string AnswerHead(int status, const HeaderList& headers, size_t content_length,
                       bool keep_alive);

// A whole answer with a short plain-text body, the connection closed after it.
std::string ClosingAnswer(int status, std::string_view body = {});
