// The small text work of reading header values: ASCII lower case (header names and tokens are
// case-insensitive) and the spaces and tabs around a value.
#pragma once

#include <string>
#include <string_view>

std::string Lower(std::string_view text);
std::string Trim(std::string_view text);
