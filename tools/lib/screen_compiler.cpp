#include "screen_compiler.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "console/bright_backgrounds.h"

namespace {

// The record under construction and the next free index of its stream.
struct Stream {
  ScreenRecord record;
  int length = 0;
  const ScreenSource* source;
};

void Emit(Stream& s, uint8_t ch, uint8_t attr) {
  int room = kScreenRecordChars - (s.source->bright_backgrounds ? kBrightBackgroundsMarkSize : 0);
  if (s.length == room)
    throw ScreenSourceError(s.source->path +
                            ": the picture needs more than 2,001 characters of stream");
  s.record.chars[s.length] = ch;
  s.record.attrs[s.length] = attr;
  ++s.length;
}

bool Visible(const ScreenCell& c, bool bright_backgrounds) {
  return c.ch != ' ' || (c.attr & BackgroundBits(bright_backgrounds)) != 0;
}

}  // namespace

ScreenRecord CompileScreen(const ScreenSource& source) {
  Stream s;
  s.source = &source;
  std::memset(&s.record, 0, sizeof s.record);
  for (int row = 1; row <= kPictureRows; ++row) {
    const ScreenCell* cells = source.cells[row - 1];
    int last = row == 1 ? 1 : 0;  // row 1 always holds the leading character 0
    for (int column = kPictureColumns; column > last; --column)
      if (Visible(cells[column - 1], source.bright_backgrounds)) {
        last = column;
        break;
      }
    for (int column = 1; column <= last; ++column) {
      if (row == 1 && column == 1)
        Emit(s, 0, 0);
      else
        Emit(s, cells[column - 1].ch, cells[column - 1].attr);
    }
    if (last < kPictureColumns) {
      Emit(s, 13, 0);
      Emit(s, 10, 0);
    }
  }
  if (source.bright_backgrounds) MarkBrightBackgrounds(s.record);
  return s.record;
}

std::vector<std::string> ScreenSourcePaths(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (args.size() != 1 || !fs::is_directory(args[0], ec)) return args;
  std::vector<std::string> paths;
  for (fs::directory_iterator it(args[0], ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".scr") paths.push_back(it->path().string());
  if (ec) throw ScreenSourceError(args[0] + ": cannot list: " + ec.message());
  if (paths.empty()) throw ScreenSourceError(args[0] + ": no *.scr sources");
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<ScreenRecord> CompileScreenSources(const std::vector<std::string>& paths) {
  if (paths.size() != static_cast<size_t>(kScreenCount))
    throw ScreenSourceError("the screen file takes 12 sources, got " +
                            std::to_string(paths.size()));
  std::vector<ScreenRecord> records;
  for (int id = 0; id < kScreenCount; ++id) {
    ScreenSource source = ReadScreenSource(paths[id]);
    if (source.id != id)
      throw ScreenSourceError(paths[id] + ": holds " + ScreenName(source.id) + " where " +
                              ScreenName(id) + " belongs");
    records.push_back(CompileScreen(source));
  }
  return records;
}
