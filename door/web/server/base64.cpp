#include "base64.h"

namespace {

// The 64 digits, value order.
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of digit `c`, or -1.
int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    size_t count = bytes.size() - at < 3 ? bytes.size() - at : 3;
    uint32_t group = uint32_t(uint8_t(bytes[at])) << 16;
    if (count > 1) group |= uint32_t(uint8_t(bytes[at + 1])) << 8;
    if (count > 2) group |= uint8_t(bytes[at + 2]);
    for (size_t digit = 0; digit < 4; ++digit)
      text += digit <= count ? kDigits[(group >> (18 - 6 * digit)) & 63] : '=';
  }
  return text;
}

bool IsBase64Of(std::string_view text, size_t size) {
  size_t padding = (3 - size % 3) % 3;
  if (text.size() != (size + 2) / 3 * 4) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool pad = i >= text.size() - padding;
    if (pad ? text[i] != '=' : DigitValue(text[i]) < 0) return false;
  }
  // The bits past the last byte must be zero, or another text would stand for the same bytes.
  if (padding == 0) return true;
  int last = DigitValue(text[text.size() - padding - 1]);
  return (last & (padding == 2 ? 0x0F : 0x03)) == 0;
}
