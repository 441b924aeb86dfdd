#include "terminal/key_decoder.h"

#include <map>

#include "platform/console_device.h"
#include "vga/cp437.h"

namespace {

// One terminal's bytes for a key, after the leading ESC, and the key's PC scan code.
struct KeyVariant {
  const char* bytes;
  uint8_t scan;
};

// Scan codes: 72 Up, 80 Down, 77 Right, 75 Left, 71 Home, 79 End, 73 PgUp, 81 PgDn, 82 Ins,
// 83 Del, 59-68 F1-F10, 15 Shift-Tab.
constexpr KeyVariant kBaseVariants[] = {
    // Cursor keys and Home/End, ANSI normal mode (CSI) and application mode (SS3).
    {"[A", 72},
    {"[B", 80},
    {"[C", 77},
    {"[D", 75},
    {"[H", 71},
    {"[F", 79},
    {"OA", 72},
    {"OB", 80},
    {"OC", 77},
    {"OD", 75},
    {"OH", 71},
    {"OF", 79},
    // F1-F4 in SS3 form (xterm, VT100 PF1-PF4).
    {"OP", 59},
    {"OQ", 60},
    {"OR", 61},
    {"OS", 62},
    // Editing keys in VT220 form, as xterm, tmux, screen, rxvt and the Linux console send them.
    {"[1~", 71},
    {"[2~", 82},
    {"[3~", 83},
    {"[4~", 79},
    {"[5~", 73},
    {"[6~", 81},
    // Home and End as rxvt sends them.
    {"[7~", 71},
    {"[8~", 79},
    // F1-F4 as rxvt and older xterms send them, F5-F10 as all VT220-like terminals do.
    {"[11~", 59},
    {"[12~", 60},
    {"[13~", 61},
    {"[14~", 62},
    {"[15~", 63},
    {"[17~", 64},
    {"[18~", 65},
    {"[19~", 66},
    {"[20~", 67},
    {"[21~", 68},
    // F1-F5 on the Linux console.
    {"[[A", 59},
    {"[[B", 60},
    {"[[C", 61},
    {"[[D", 62},
    {"[[E", 63},
    // Shift-Tab (back tab).
    {"[Z", 15},
};

// PC scan codes of the letters a-z and the digits 1-9, 0 held with Alt.
constexpr uint8_t kAltLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr uint8_t kAltDigitScan[10] = {129, 120, 121, 122, 123, 124, 125, 126, 127, 128};

// The modified forms that terminals derive from a base form:
// xterm puts a modifier parameter m (2-8: 1 + shift 1, alt 2, ctrl 4) before the final byte,
// ESC [ 1 ; m X for a letter final (both CSI and SS3 keys) and ESC [ n ; m ~ for the VT220 keys;
// rxvt replaces the ~ by $ (shift), ^ (ctrl) or @ (ctrl+shift), and sends shifted arrows as
// ESC [ a-d and ctrl arrows as ESC O a-d.
void AddModifiedVariants(std::map<std::string, uint8_t>& table, const std::string& base,
                         uint8_t scan) {
  char final_byte = base.back();
  bool vt220 = final_byte == '~';
  for (char m = '2'; m <= '8'; ++m) {
    if (vt220)
      table.emplace(base.substr(0, base.size() - 1) + ";" + m + "~", scan);
    else if (base[1] != '[')  // not the Linux console's ESC [ [ forms
      table.emplace(std::string("[1;") + m + final_byte, scan);
  }
  if (vt220) {
    for (char rxvt_final : {'$', '^', '@'})
      table.emplace(base.substr(0, base.size() - 1) + rxvt_final, scan);
  } else if (final_byte >= 'A' && final_byte <= 'D' && base.size() == 2) {
    table.emplace(std::string(1, base[0]) + static_cast<char>(final_byte - 'A' + 'a'), scan);
  }
}

const std::map<std::string, uint8_t>& SequenceTable() {
  static const std::map<std::string, uint8_t> table = [] {
    std::map<std::string, uint8_t> t;
    for (const KeyVariant& v : kBaseVariants) t.emplace(v.bytes, v.scan);
    for (const KeyVariant& v : kBaseVariants) AddModifiedVariants(t, v.bytes, v.scan);
    return t;
  }();
  return table;
}

constexpr size_t kNeedMore = 0;      // the bytes so far only start a key
constexpr size_t kMaxSequence = 16;  // longer than any key sequence: garbage, dropped
constexpr size_t kMaxAnswer = 96;    // a device-attributes answer lists many features (xterm ~40)

void PushExtended(std::vector<int>& keys, uint8_t scan) {
  keys.push_back(0);
  keys.push_back(scan);
}

// A complete sequence: its key if the table knows it, else nothing (dropped whole).
void LookUpSequence(std::string_view after_esc, std::vector<int>& keys) {
  const auto& table = SequenceTable();
  auto it = table.find(std::string(after_esc));
  if (it != table.end()) PushExtended(keys, it->second);
}

// The keypad in application mode (DECKPAM): SS3 and a letter for Enter, the digits and the
// operators. They type what the keypad's key says.
bool LookUpKeypad(std::string_view after_esc, std::vector<int>& keys) {
  if (after_esc.size() != 2 || after_esc[0] != 'O') return false;
  char c = after_esc[1];
  if (c == 'M')
    keys.push_back(13);  // Enter
  else if (c >= 'p' && c <= 'y')
    keys.push_back('0' + (c - 'p'));
  else if (c >= 'j' && c <= 'o')
    keys.push_back("*+,-./"[c - 'j']);
  else if (c == 'X')
    keys.push_back('=');
  else
    return false;
  return true;
}

// The length of the CSI or SS3 sequence at the start of `s` (s[0] ESC, s[1] '[' or 'O'), or
// kNeedMore. A byte that cannot stand in a sequence ends it early: the bytes before it are
// returned with `malformed` set, to be dropped, and the byte is decoded on its own.
size_t SequenceLength(std::string_view s, bool& malformed) {
  malformed = false;
  size_t i = 2;
  // A private-parameter CSI (ESC [ ?, or a BBS client's ESC [ =) is no key but a terminal's
  // answer, which may run long.
  size_t limit =
      s[1] == '[' && s.size() > 2 && (s[2] == '?' || s[2] == '=') ? kMaxAnswer : kMaxSequence;
  if (s[1] == '[' && s.size() > 2 && s[2] == '[') {  // Linux console: ESC [ [ and one letter
    if (s.size() < 4) return kNeedMore;
    if (s[3] < 0x40 || s[3] > 0x7E) malformed = true;
    return malformed ? 3 : 4;
  }
  for (; i < s.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x30 && c <= 0x3F) continue;                    // parameter bytes
    if ((c >= 0x40 && c <= 0x7E) || c == '$') return i + 1;  // final byte ('$' is rxvt's)
    malformed = true;
    return i;
  }
  if (i == limit) {
    malformed = true;
    return i;
  }
  return kNeedMore;
}

// Whether the complete sequence `seq` (ESC first) answers the primary device-attributes request:
// ESC [ ? followed by parameters and the final byte c, or a BBS client's ESC [ = ... c (CTerm's
// ESC [ = 67;84;101;114;109;... c, "CTerm" in decimal).
bool IsDeviceAttributesAnswer(std::string_view seq) {
  return seq.size() >= 4 && seq[1] == '[' && (seq[2] == '?' || seq[2] == '=') && seq.back() == 'c';
}

// Decodes the ESC-led key at the start of `s`; returns the bytes used or kNeedMore.
size_t DecodeEscape(KeyDecoder& d, std::string_view s, std::vector<int>& keys) {
  if (s.size() < 2) return kNeedMore;
  unsigned char c = static_cast<unsigned char>(s[1]);
  if (c == '[' || c == 'O') {
    bool malformed = false;
    size_t n = SequenceLength(s, malformed);
    if (n == kNeedMore || malformed) return n;
    if (IsDeviceAttributesAnswer(s.substr(0, n))) {
      ++d.answers;
      if (s.substr(0, n).rfind("\x1b[=67;84;101;114;109", 0) == 0) d.cterm = true;  // "CTerm"
    } else if (!LookUpKeypad(s.substr(1, n - 1), keys))
      LookUpSequence(s.substr(1, n - 1), keys);
    return n;
  }
  // An ESC that prefixes another key is Alt held with it (terminals send Alt+key so, as one
  // write). Never the Esc key, which leaves the menu: Alt+Enter is ESC CR, Alt+Up ESC ESC [ A.
  // The ESC goes and the key is decoded on its own: Alt+Enter is Enter, Alt+Up is Up, as the
  // xterm forms of modified keys (ESC [ 1 ; 3 A) decode to their key too.
  if (c == 0x1B) {  // Esc twice, Esc and a terminal's answer, or Alt with a key led by ESC
    if (s.size() < 3 || (s[2] == '[' && s.size() < 4)) return kNeedMore;
    bool answer = s[2] == '[' && (s[3] == '?' || s[3] == '=');
    bool prefixes = !answer && (s[2] == '[' || s[2] == 'O');
    if (!prefixes) keys.push_back(27);
    return 1;
  }
  if (c < 0x20 || c == 0x7F || c >= 0x80) return 1;  // Alt+Enter, Alt+Backspace, Alt+é ...
  if (c >= 'a' && c <= 'z') PushExtended(keys, kAltLetterScan[c - 'a']);
  if (c >= 'A' && c <= 'Z') PushExtended(keys, kAltLetterScan[c - 'A']);
  if (c >= '0' && c <= '9') PushExtended(keys, kAltDigitScan[c - '0']);
  return 2;  // Alt with other ASCII has no code: dropped
}

// Decodes the UTF-8 character at the start of `s`; returns the bytes used or kNeedMore. Only
// characters whose CP437 code is 128-255 give a key: a multi-byte character never becomes a
// control code or plain ASCII.
size_t DecodeUtf8(std::string_view s, std::vector<int>& keys) {
  unsigned char lead = static_cast<unsigned char>(s[0]);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0) return 1;  // a stray continuation byte or an invalid lead: dropped
  char32_t cp = lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return kNeedMore;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return i;  // cut short: dropped, the byte decoded on its own
    cp = (cp << 6) | (c & 0x3F);
  }
  int code = UnicodeToCp437(cp);
  if (code >= 128) keys.push_back(code);
  return length;
}

// Decodes the key at the start of `s`; returns the bytes used or kNeedMore.
size_t DecodeOne(KeyDecoder& d, std::string_view s, std::vector<int>& keys) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == 0x1B) return DecodeEscape(d, s, keys);
  if (c >= 0x80) return DecodeUtf8(s, keys);
  if (c == 3)
    keys.push_back(kBreakRequest);  // Ctrl-C acts as Ctrl-Break
  else if (c == 0x7F)
    keys.push_back(8);  // Backspace, as most terminals send it
  else if (c == 10)
    keys.push_back(13);  // a line feed (Ctrl-J, some keypads' Enter) is Enter, never a character
  else if (c != 0)       // NUL (Ctrl-Space, Ctrl-@) has no key code of its own
    keys.push_back(c);
  return 1;
}

void DecodePending(KeyDecoder& d, std::vector<int>& keys) {
  size_t start = 0;
  while (start < d.pending.size()) {
    size_t used = DecodeOne(d, std::string_view(d.pending).substr(start), keys);
    if (used == kNeedMore) break;
    start += used;
  }
  d.pending.erase(0, start);
}

// How long what is pending waits for its next byte.
unsigned PendingWaitMs(const KeyDecoder& d, bool answer_due) {
  bool escapes = d.pending == "\x1b" || d.pending == "\x1b\x1b";
  return escapes && !answer_due ? kLoneEscapeMs : kSequenceRestMs;
}

}  // namespace

void FeedKeyBytes(KeyDecoder& d, std::string_view bytes, uint64_t now_ms, std::vector<int>& keys) {
  d.pending.append(bytes);
  d.pending_since_ms = now_ms;
  DecodePending(d, keys);
}

void ExpireKeyBytes(KeyDecoder& d, uint64_t now_ms, bool answer_due, std::vector<int>& keys) {
  if (d.pending.empty() || now_ms - d.pending_since_ms < PendingWaitMs(d, answer_due)) return;
  while (d.pending.size() >= 2 && d.pending[0] == 0x1B && d.pending[1] == 0x1B) {
    keys.push_back(27);  // no key followed the first ESC: it was Esc
    d.pending.erase(0, 1);
    DecodePending(d, keys);
  }
  if (d.pending == "\x1b")
    keys.push_back(27);
  else if (d.pending == "\x1bO")
    PushExtended(keys, kAltLetterScan['o' - 'a']);
  d.pending.clear();
}

int KeyDecoderTimeout(const KeyDecoder& d, uint64_t now_ms, bool answer_due) {
  if (d.pending.empty()) return -1;
  uint64_t waited = now_ms - d.pending_since_ms;
  unsigned wait = PendingWaitMs(d, answer_due);
  return waited >= wait ? 0 : static_cast<int>(wait - waited);
}
