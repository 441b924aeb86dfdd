#include "terminal/terminfo_entry.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The compiled format, all integers little-endian:
//   header    six 16-bit values: magic, names size, boolean count, number count, string count,
//             string table size
//   names     names size bytes, NUL-terminated
//   booleans  one byte each; then one pad byte if the offset so far is odd
//   numbers   16-bit (magic 0432) or 32-bit (magic 01036) each; negative: absent or cancelled
//   strings   16-bit offsets into the string table; negative: absent or cancelled
//   table     NUL-terminated strings
// Extended capabilities (ncurses' user-defined names such as RGB and Tc) may follow, again from
// an even offset: five 16-bit values (boolean, number and string counts, table item count, table
// size), the booleans, a pad to even, the numbers, the string offsets, then one name offset for
// each boolean, number and string in that order. The table holds the string values, then the
// names; name offsets count from the end of the last value.
// Example: "xterm-direct" keeps colors#0x1000000 as a 32-bit number (magic 01036) and RGB as an
// extended boolean.

namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kNumbers32Magic = 01036;
constexpr int kMaxColorsIndex = 13;       // max_colors among the standard numbers
constexpr int kBackColorEraseIndex = 28;  // back_color_erase among the standard booleans

struct Reader {
  std::string_view bytes;
  size_t at = 0;
  bool failed = false;  // a read ran past the end; every later read yields 0

  bool Has(size_t n) const { return !failed && bytes.size() - at >= n && at <= bytes.size(); }
  int Short() {
    if (!Has(2)) return Fail();
    auto b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    at += 2;
    return static_cast<int16_t>(b[0] | (b[1] << 8));
  }
  long Number(bool wide) {
    if (!wide) return Short();
    if (!Has(4)) return Fail();
    auto b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    at += 4;
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) |
                                (static_cast<uint32_t>(b[3]) << 24));
  }
  std::string_view Take(size_t n) {
    if (!Has(n)) return Fail(), std::string_view();
    std::string_view s = bytes.substr(at, n);
    at += n;
    return s;
  }
  void AlignEven() {
    if (at % 2 == 1) Take(1);
  }
  int Fail() {
    failed = true;
    return 0;
  }
};

// The NUL-terminated string at `offset` of `table`, or nothing when it runs past the end.
bool StringAt(std::string_view table, int offset, std::string_view& out) {
  if (offset < 0 || static_cast<size_t>(offset) >= table.size()) return false;
  size_t end = table.find('\0', offset);
  if (end == std::string_view::npos) return false;
  out = table.substr(offset, end - offset);
  return true;
}

// Reads the extended capabilities after the standard sections and notes RGB, Tc and
// setrgbf/setrgbb. Their absence is no fault: most entries have none.
TerminfoResult ReadExtended(Reader& r, bool wide, TerminfoEntry& entry) {
  r.AlignEven();
  if (!r.Has(10)) return TerminfoResult::kOk;
  int bools = r.Short(), numbers = r.Short(), strings = r.Short();
  r.Short();  // table item count: strings plus names, implied by the counts
  int table_size = r.Short();
  if (bools < 0 || numbers < 0 || strings < 0 || table_size < 0) return TerminfoResult::kMalformed;
  std::vector<bool> bool_values;
  for (int i = 0; i < bools; ++i) bool_values.push_back(r.Take(1) == std::string_view("\1", 1));
  r.AlignEven();
  for (int i = 0; i < numbers; ++i) r.Number(wide);
  std::vector<int> string_offsets;
  for (int i = 0; i < strings; ++i) string_offsets.push_back(r.Short());
  std::vector<int> name_offsets;
  for (int i = 0; i < bools + numbers + strings; ++i) name_offsets.push_back(r.Short());
  std::string_view table = r.Take(table_size);
  if (r.failed) return TerminfoResult::kMalformed;

  size_t names_start = 0;  // just past the last string value
  for (int offset : string_offsets) {
    std::string_view value;
    if (StringAt(table, offset, value))
      names_start = std::max(names_start, offset + value.size() + 1);
  }
  std::string_view names = table.substr(std::min(names_start, table.size()));
  bool set_fg = false, set_bg = false;
  for (int i = 0; i < bools + numbers + strings; ++i) {
    std::string_view name;
    if (!StringAt(names, name_offsets[i], name)) return TerminfoResult::kMalformed;
    bool present = i < bools              ? bool_values[i]
                   : i >= bools + numbers ? string_offsets[i - bools - numbers] >= 0
                                          : true;
    if (!present) continue;
    if (name == "RGB" || name == "Tc") entry.direct_color = true;
    if (name == "setrgbf") set_fg = true;
    if (name == "setrgbb") set_bg = true;
  }
  if (set_fg && set_bg) entry.direct_color = true;
  return TerminfoResult::kOk;
}

}  // namespace

TerminfoResult ParseTerminfo(std::string_view bytes, TerminfoEntry& entry) {
  entry = TerminfoEntry();
  Reader r{bytes};
  int magic = r.Short();
  if (r.failed || (magic != kLegacyMagic && magic != kNumbers32Magic))
    return TerminfoResult::kNotTerminfo;
  bool wide = magic == kNumbers32Magic;
  int names_size = r.Short(), bools = r.Short(), numbers = r.Short(), strings = r.Short();
  int table_size = r.Short();
  if (r.failed || names_size < 0 || bools < 0 || numbers < 0 || strings < 0 || table_size < 0)
    return TerminfoResult::kMalformed;
  std::string_view names = r.Take(names_size);
  entry.names.assign(names.substr(0, names.find('\0')));
  std::string_view bool_values = r.Take(bools);
  if (bools > kBackColorEraseIndex) entry.background_erase = bool_values[kBackColorEraseIndex] == 1;
  r.AlignEven();
  for (int i = 0; i < numbers; ++i) {
    long n = r.Number(wide);
    if (i == kMaxColorsIndex && n >= 0) entry.colors = n;
  }
  r.Take(2 * static_cast<size_t>(strings));
  r.Take(table_size);
  if (r.failed) return TerminfoResult::kMalformed;
  return ReadExtended(r, wide, entry);
}
