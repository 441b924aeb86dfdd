#include "lines/typed_answer.h"

#include <algorithm>
#include <vector>

#include "platform/console_device.h"
#include "terminal/key_decoder.h"

namespace {

// The characters beyond ASCII in `line`: each lead byte of a UTF-8 sequence, and each byte of 128
// or more that cannot stand where it stands (a continuation without its lead).
int NonAsciiCharacters(std::string_view line) {
  int count = 0;
  bool in_sequence = false;
  for (unsigned char c : line) {
    bool continuation = c >= 0x80 && c <= 0xBF;
    if (c >= 0x80 && !(continuation && in_sequence)) ++count;
    in_sequence = c >= 0xC0 || (continuation && in_sequence);
  }
  return count;
}

}  // namespace

TypedAnswer TypeAnswer(std::string_view line, FieldText& answer) {
  KeyDecoder decoder{};
  std::vector<int> codes;
  FeedKeyBytes(decoder, line, 0, codes);
  // The line is complete: nothing more follows, so whatever is pending is resolved now, after
  // the longest wait the decoder gives anything.
  ExpireKeyBytes(decoder, std::max(kLoneEscapeMs, kSequenceRestMs), false, codes);

  TypedAnswer typed;
  int kept_non_ascii = 0;
  answer.clear();
  for (size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    if (code == kBreakRequest) {
      typed.break_pressed = true;
      break;
    }
    if (code == 0) {  // an extended key: its scan code is never a character
      ++i;
      ++typed.left_out_keys;
    } else if (code == 13 || code == 27) {
      ++typed.left_out_keys;
    } else if (code == 8) {
      if (answer.length > 0) --answer.length;
    } else if (answer.length < FIELD_MAX) {
      answer.chars[answer.length++] = static_cast<uint8_t>(code);
    } else {
      ++typed.over_limit;
    }
    if (code >= 128) ++kept_non_ascii;
  }
  if (!typed.break_pressed) typed.left_out_chars = NonAsciiCharacters(line) - kept_non_ascii;
  return typed;
}
