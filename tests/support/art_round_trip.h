// Real art through the importer as an artist takes it there, and back out: for the art tests and
// the corpus benchmark.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"
#include "lib/ansi_export.h"
#include "lib/ansi_import.h"
#include "lib/screen_compiler.h"

// How a file imports onto the title screen, as `qelpack screens import --clip` does: no choice
// made for bright backgrounds.
inline ScreenSource ImportedArt(const std::string& bytes, const std::string& path,
                                std::vector<std::string>* notes = nullptr) {
  ImportOptions options;
  options.clip = true;
  options.notes = notes;
  ScreenSource source = ImportAnsi(bytes, path, options);
  source.id = SCR_TITLE;
  return source;
}

// The screen of `source` as `qelpack screens export` writes it.
inline std::string ExportedArt(const ScreenSource& source) {
  return AnsiImage(DrawnScreen(CompileScreen(source)), "SCR_TITLE", source.path);
}
