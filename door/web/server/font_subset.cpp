/*
 * Builds a smaller font file in memory from a whole one. SubsetFont reads the table directory,
 * maps the wanted code points to old glyph numbers and grows a list of kept glyphs until their
 * components are in it too; a glyph's position in that list is its new number. Outlines, offsets,
 * metrics and character map are then written with the new numbers. The directory and checksums
 * come last, as they depend on the finished tables. Input is read through Reader, which turns a
 * truncated table into an exception.
 */
#include "font_subset.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string_view>

namespace {

[[noreturn]] void Damaged(const char* what) {
  throw std::runtime_error(std::string("the font is not a usable TrueType font: ") + what);
}

// Big-endian reads within a table, each checked against its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  uint16_t U16(size_t at) const {
    Need(at, 2);
    return uint16_t(Byte(at) << 8 | Byte(at + 1));
  }
  uint32_t U32(size_t at) const {
    Need(at, 4);
    return uint32_t(Byte(at)) << 24 | uint32_t(Byte(at + 1)) << 16 | uint32_t(Byte(at + 2)) << 8 |
           Byte(at + 3);
  }
  std::string_view Slice(size_t at, size_t length) const {
    Need(at, length);
    return bytes_.substr(at, length);
  }
  size_t size() const { return bytes_.size(); }

 private:
  // Without the unsigned cast, a byte from 0x80 up could sign-extend into the higher bits of a
  // combined value.
  uint8_t Byte(size_t at) const { return uint8_t(bytes_[at]); }
  void Need(size_t at, size_t length) const {
    // The length is compared with what is left after `at`; the sum `at + length` could wrap and
    // pass.
    if (at > bytes_.size() || length > bytes_.size() - at) Damaged("a table is cut short");
  }
  std::string_view bytes_;
};

void PutU16(std::string& out, size_t at, uint16_t value) {
  out[at] = char(value >> 8);
  out[at + 1] = char(value);
}

void AppendU16(std::string& out, uint16_t value) {
  out += char(value >> 8);
  out += char(value);
}

void AppendU32(std::string& out, uint32_t value) {
  AppendU16(out, uint16_t(value >> 16));
  AppendU16(out, uint16_t(value));
}

// The three fields that let a reader search `count` entries of `size` bytes in halves: the
// largest power of two not above the count, its logarithm, and what the power leaves over.
void AppendSearchFields(std::string& out, uint16_t count, uint16_t size) {
  // For 11 entries of 16 bytes, power ends at 8 and log at 3, so the fields are 128, 3 and 48 (16
  // * (11 - 8)).
  uint16_t power = 1, log = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++log;
  }
  AppendU16(out, uint16_t(size * power));
  AppendU16(out, log);
  AppendU16(out, uint16_t(size * (count - power)));
}

// The font's tables by tag.
std::map<std::string, std::string_view> Tables(const Reader& font) {
  uint32_t version = font.U32(0);
  if (version != 0x00010000 && version != 0x74727565) Damaged("no TrueType outlines");
  std::map<std::string, std::string_view> tables;
  uint16_t count = font.U16(4);
  for (uint16_t i = 0; i < count; ++i) {
    // The directory's 16-byte records follow a 12-byte header: tag, checksum, offset, length. The
    // checksum is not read.
    size_t record = 12 + size_t(i) * 16;
    std::string tag(font.Slice(record, 4));
    // These views point into the caller's font, which must outlive the map. A tag listed twice
    // keeps its later record.
    tables[tag] = font.Slice(font.U32(record + 8), font.U32(record + 12));
  }
  // SubsetFont looks these up with operator[], which would insert an empty view for a missing one,
  // so absence is reported here by name.
  for (const char* needed : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "post"}) {
    if (!tables.count(needed)) Damaged((std::string("no ") + needed + " table").c_str());
  }
  return tables;
}

// The glyph of `cp` in a format 4 subtable at `at` of `cmap`; 0 when it has none.
uint16_t GlyphFormat4(const Reader& cmap, size_t at, char32_t cp) {
  if (cp > 0xffff) return 0;
  // The field holds twice the segment count. After the 14-byte header come the ends, two bytes of
  // padding, the starts, the deltas and the range offsets, two bytes per segment in each array.
  // With `at` 0 and 3 segments they begin at 14, 22, 28 and 34.
  size_t segments = cmap.U16(at + 6) / 2;
  size_t ends = at + 14, starts = ends + 2 * segments + 2;
  size_t deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
  for (size_t i = 0; i < segments; ++i) {
    // The format sorts segments by their end, so the first end not below `cp` is the only one that
    // can hold it.
    if (cmap.U16(ends + 2 * i) < cp) continue;
    uint16_t start = cmap.U16(starts + 2 * i);
    if (start > cp) return 0;
    uint16_t delta = cmap.U16(deltas + 2 * i);
    uint16_t range = cmap.U16(ranges + 2 * i);
    // The sum is taken modulo 65536: code point 0x41 with delta 0xFFC2 gives glyph 3.
    if (range == 0) return uint16_t(cp + delta);
    // A nonzero range is a byte distance from its own entry, hence the entry's position in the
    // sum. A glyph of 0 found there means none and must not be shifted by the delta.
    uint16_t glyph = cmap.U16(ranges + 2 * i + range + 2 * (cp - start));
    return glyph == 0 ? 0 : uint16_t(glyph + delta);
  }
  return 0;
}

// The glyph of `cp` in a format 12 subtable at `at` of `cmap`; 0 when it has none.
uint16_t GlyphFormat12(const Reader& cmap, size_t at, char32_t cp) {
  uint32_t groups = cmap.U32(at + 12);
  for (uint32_t i = 0; i < groups; ++i) {
    // Groups of 12 bytes follow a 16-byte header: first and last code point, then the first one's
    // glyph. A group from 0x2500 that starts at glyph 300 gives 302 for 0x2502.
    size_t group = at + 16 + size_t(i) * 12;
    uint32_t first = cmap.U32(group), last = cmap.U32(group + 4);
    if (cp >= first && cp <= last) return uint16_t(cmap.U32(group + 8) + (cp - first));
  }
  return 0;
}

// The font's glyph for each code point it has, from its Unicode character map.
std::map<char32_t, uint16_t> GlyphsOf(const Reader& cmap, const std::vector<char32_t>& wanted) {
  size_t best = 0;
  uint16_t best_format = 0;
  uint16_t count = cmap.U16(2);
  for (uint16_t i = 0; i < count; ++i) {
    size_t record = 4 + size_t(i) * 8;
    uint16_t platform = cmap.U16(record), encoding = cmap.U16(record + 2);
    size_t at = cmap.U32(record + 4);
    uint16_t format = cmap.U16(at);
    bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    // Format 12 wins wherever it stands in the list, since it also reaches code points above
    // 0xffff. Among subtables of the same format the last is taken.
    if (unicode && (format == 12 || (format == 4 && best_format != 12))) {
      best = at;
      best_format = format;
    }
  }
  if (best_format == 0) Damaged("no Unicode character map");
  std::map<char32_t, uint16_t> glyphs;
  for (char32_t cp : wanted) {
    uint16_t glyph =
        best_format == 12 ? GlyphFormat12(cmap, best, cp) : GlyphFormat4(cmap, best, cp);
    // A code point without a glyph is left out, so the new character map does not name it.
    if (glyph != 0) glyphs[cp] = glyph;
  }
  return glyphs;
}

// Composite glyphs' flags.
constexpr uint16_t kArgsAreWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020,
                   kHaveXYScale = 0x0040, kHaveTwoByTwo = 0x0080, kHaveInstructions = 0x0100;

// Finds outlines through the offset table, and walks or rewrites them. A glyph ends where the next
// one's offset says, so the table has one entry more than there are glyphs, and two equal offsets
// mean an empty outline.
class Glyphs {
 public:
  Glyphs(const Reader& glyf, const Reader& loca, bool long_offsets, uint16_t count)
      : glyf_(glyf), loca_(loca), long_(long_offsets), count_(count) {}

  std::string_view Outline(uint16_t glyph) const {
    if (glyph >= count_) Damaged("a glyph number past the last glyph");
    // Short offsets are stored halved: a stored 50 means byte 100.
    size_t from = long_ ? loca_.U32(4 * glyph) : 2 * size_t(loca_.U16(2 * glyph));
    size_t to = long_ ? loca_.U32(4 * glyph + 4) : 2 * size_t(loca_.U16(2 * glyph + 2));
    if (to < from) Damaged("glyph offsets out of order");
    return glyf_.Slice(from, to - from);
  }

  // Each component of composite glyph `outline`: where its glyph number is, and the number.
  template <typename Visit>
  static void Components(std::string_view outline, Visit visit) {
    Reader glyph(outline);
    // Skips the contour count and the bounding box, five 16-bit values.
    size_t at = 10;
    for (;;) {
      uint16_t flags = glyph.U16(at);
      visit(at + 2, glyph.U16(at + 2));
      // Flags and glyph number take 4 bytes, the two arguments 2 or 4, and a scale 2, 4 or 8 more.
      // With word arguments and an x/y scale, a component takes 12 bytes.
      at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
      if (flags & kHaveScale) at += 2;
      if (flags & kHaveXYScale) at += 4;
      if (flags & kHaveTwoByTwo) at += 8;
      if (!(flags & kMoreComponents)) return;
    }
  }

  // The outline with the new glyph numbers of its components and without instructions.
  static std::string Rewritten(std::string_view outline, const std::map<uint16_t, uint16_t>& to) {
    if (outline.empty()) return "";
    Reader glyph(outline);
    auto contours = int16_t(glyph.U16(0));
    if (contours >= 0) {
      // Each contour has a two-byte end point after the 10-byte header, so with 2 contours the
      // instruction length stands at byte 14. It is written back as 0 and the instructions are
      // skipped.
      size_t instructions = 10 + 2 * size_t(contours);
      size_t length = glyph.U16(instructions);
      std::string out(glyph.Slice(0, instructions));
      AppendU16(out, 0);
      // If the instruction length runs past the outline, the subtraction wraps, but Slice throws
      // because its start is already past the end.
      out += glyph.Slice(instructions + 2 + length, outline.size() - instructions - 2 - length);
      return out;
    }
    std::string out(outline);
    size_t end = 10;
    // Here `at` is the place of the glyph number: the flags stand two bytes before it, the
    // arguments two bytes after. Numbers are overwritten in the copy at equal width, so positions
    // read from the original stay valid.
    Components(outline, [&](size_t at, uint16_t component) {
      PutU16(out, at, to.at(component));
      uint16_t flags = glyph.U16(at - 2);
      PutU16(out, at - 2, uint16_t(flags & ~kHaveInstructions));
      end = at + 2 + ((flags & kArgsAreWords) ? 4 : 2) + ((flags & kHaveScale) ? 2 : 0) +
            ((flags & kHaveXYScale) ? 4 : 0) + ((flags & kHaveTwoByTwo) ? 8 : 0);
    });
    // What follows the last component is instructions, whose flag was cleared above.
    out.resize(end);
    return out;
  }

 private:
  Reader glyf_, loca_;
  bool long_;
  uint16_t count_;
};

// Adds the table up as big-endian 32-bit words modulo 2^32, filling a short last word with zeros,
// so padding to four bytes does not change the result. The bytes 01 02 03 04 05 give 0x06020304.
uint32_t Checksum(std::string_view table) {
  uint32_t sum = 0;
  for (size_t i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (size_t j = 0; j < 4; ++j)
      word = word << 8 | (i + j < table.size() ? uint8_t(table[i + j]) : 0u);
    sum += word;
  }
  return sum;
}

// A character map of one format 4 subtable: one segment for each run of code points whose new
// glyph numbers run alongside.
std::string CharacterMap(const std::map<char32_t, uint16_t>& glyphs) {
  std::vector<std::pair<char32_t, char32_t>> runs;  // first and last code point
  for (auto it = glyphs.begin(); it != glyphs.end(); ++it) {
    // Code points 0x41, 0x42 and 0x43 with glyphs 1, 2 and 5 make two runs, 0x41 to 0x42 and 0x43
    // alone, with deltas 0xFFC0 and 0xFFC2.
    if (!runs.empty() && runs.back().second + 1 == it->first &&
        glyphs.at(runs.back().second) + 1 == it->second) {
      runs.back().second = it->first;
    } else {
      runs.emplace_back(it->first, it->first);
    }
  }
  runs.emplace_back(0xffff, 0xffff);  // the closing segment every format 4 map ends with
  auto segments = uint16_t(runs.size());
  std::string sub;
  AppendU16(sub, 4);
  // The length counts 14 header bytes, 2 of padding and four arrays of 2 bytes per segment: 40 for
  // 3 segments.
  AppendU16(sub, uint16_t(16 + 8 * segments));
  AppendU16(sub, 0);
  AppendU16(sub, uint16_t(2 * segments));
  AppendSearchFields(sub, segments, 2);
  for (const auto& run : runs) AppendU16(sub, uint16_t(run.second));
  AppendU16(sub, 0);
  for (const auto& run : runs) AppendU16(sub, uint16_t(run.first));
  for (const auto& run : runs)  // the closing segment's delta takes 0xffff to glyph 0
    AppendU16(sub, run.first == 0xffff ? 1 : uint16_t(glyphs.at(run.first) - run.first));
  // Range offsets of 0 make a reader use code point plus delta, so no glyph array is needed.
  for (size_t i = 0; i < runs.size(); ++i) AppendU16(sub, 0);
  std::string cmap;
  AppendU16(cmap, 0);
  AppendU16(cmap, 1);
  AppendU16(cmap, 3);  // Windows, Unicode BMP
  AppendU16(cmap, 1);
  // The subtable starts after the 4-byte header and this one 8-byte record.
  AppendU32(cmap, 12);
  return cmap + sub;
}

}  // namespace

std::string SubsetFont(const std::string& ttf, const std::vector<char32_t>& code_points) {
  Reader font(ttf);
  std::map<std::string, std::string_view> tables = Tables(font);
  Reader head(tables["head"]), hhea(tables["hhea"]), hmtx(tables["hmtx"]), maxp(tables["maxp"]);
  uint16_t glyph_count = maxp.U16(4);
  uint16_t metrics_count = hhea.U16(34);
  // Glyphs past the full entries borrow the width of the last one, so there must be at least one.
  if (metrics_count == 0 || metrics_count > glyph_count) Damaged("bad horizontal metrics");
  Reader glyf_table(tables["glyf"]), loca_table(tables["loca"]);
  Glyphs glyphs(glyf_table, loca_table, head.U16(50) == 1, glyph_count);

  // The glyphs kept, numbered anew: glyph 0, those of the code points in their order, and the
  // components these are built from.
  std::map<char32_t, uint16_t> mapped = GlyphsOf(Reader(tables["cmap"]), code_points);
  std::vector<uint16_t> kept = {0};
  std::map<uint16_t, uint16_t> renumbered = {{0, 0}};
  auto keep = [&](uint16_t glyph) {
    // A glyph already numbered is not added again, so shared components are stored once and the
    // loop below ends even if components refer to each other.
    if (renumbered.emplace(glyph, uint16_t(kept.size())).second) kept.push_back(glyph);
  };
  for (const auto& [cp, glyph] : mapped) keep(glyph);
  // An index is used because push_back may move the vector's storage.
  for (size_t i = 0; i < kept.size(); ++i) {  // grows while components are found
    std::string_view outline = glyphs.Outline(kept[i]);
    if (outline.size() >= 10 && int16_t(Reader(outline).U16(0)) < 0)
      Glyphs::Components(outline, [&](size_t, uint16_t component) {
        if (component >= glyph_count) Damaged("a component past the last glyph");
        keep(component);
      });
  }
  // From here `mapped` holds new numbers, as CharacterMap expects, while `kept` still lists old
  // ones.
  for (auto& [cp, glyph] : mapped) glyph = renumbered.at(glyph);

  std::string glyf, loca, metrics;
  for (uint16_t old : kept) {
    // The offset is noted before the outline is appended; padding counts towards the glyph before
    // it.
    AppendU32(loca, uint32_t(glyf.size()));
    glyf += Glyphs::Rewritten(glyphs.Outline(old), renumbered);
    while (glyf.size() % 4 != 0) glyf += '\0';
    // Glyphs from metrics_count on have only a side bearing, stored after the full entries. With 3
    // full entries, glyph 5 takes its width from byte 8 and its bearing from byte 16.
    size_t entry = old < metrics_count ? 4 * size_t(old) : 4 * size_t(metrics_count - 1);
    AppendU16(metrics, hmtx.U16(entry));
    AppendU16(metrics, old < metrics_count
                           ? hmtx.U16(entry + 2)
                           : hmtx.U16(4 * size_t(metrics_count) + 2 * size_t(old - metrics_count)));
  }
  // The extra entry gives the last glyph its end.
  AppendU32(loca, uint32_t(glyf.size()));

  std::map<std::string, std::string> out;
  out["cmap"] = CharacterMap(mapped);
  out["glyf"] = glyf;
  out["loca"] = loca;
  out["hmtx"] = metrics;
  out["head"] = std::string(tables["head"]);
  PutU16(out["head"], 50, 1);                          // long glyph offsets
  for (int i = 8; i < 12; ++i) out["head"][i] = '\0';  // the whole font's checksum: below
  out["hhea"] = std::string(tables["hhea"]);
  // Every kept glyph was given a full entry above, so this count equals the glyph count.
  PutU16(out["hhea"], 34, uint16_t(kept.size()));
  out["maxp"] = std::string(tables["maxp"]);
  PutU16(out["maxp"], 4, uint16_t(kept.size()));
  if (out["maxp"].size() >= 28) PutU16(out["maxp"], 26, 0);  // the longest instructions: none
  out["post"] = std::string(Reader(tables["post"]).Slice(0, 32));
  out["post"].replace(0, 4, std::string("\x00\x03\x00\x00", 4));  // no glyph names
  for (const char* copied : {"OS/2", "name", "gasp"}) {
    if (tables.count(copied)) out[copied] = std::string(tables[copied]);
  }

  auto count = uint16_t(out.size());
  std::string file;
  AppendU32(file, 0x00010000);
  AppendU16(file, count);
  AppendSearchFields(file, count, 16);
  std::string bodies;
  // Offsets count from the start of the file: with 11 tables the first body is at byte 188.
  size_t offset = 12 + 16 * size_t(count);
  size_t head_at = 0;
  for (const auto& [tag, body] : out) {  // std::map: tags in the ascending order asked for
    if (tag == "head") head_at = offset + bodies.size();
    file += tag;
    AppendU32(file, Checksum(body));
    AppendU32(file, uint32_t(offset + bodies.size()));
    AppendU32(file, uint32_t(body.size()));
    bodies += body;
    while (bodies.size() % 4 != 0) bodies += '\0';
  }
  file += bodies;
  // Summed while the field in head is still zero; with the adjustment stored there, high byte
  // first, the whole file sums to 0xB1B0AFBA.
  uint32_t adjustment = 0xB1B0AFBA - Checksum(file);
  for (int i = 0; i < 4; ++i) file[head_at + 8 + i] = char(adjustment >> (24 - 8 * i));
  return file;
}
