// The path a request's target names, read as a browser reads a URL against the door's own
// origin: query and fragment dropped, backslashes taken as slashes, "." and ".." segments
// (also written %2e) resolved, a leading "//host" authority skipped. No path ever leaves the
// root, and the result is only ever looked up in the door's table of files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The path of `target`, or nothing when it cannot be read as a URL of this origin (it does not
// start with "/", or names an authority that is no host: "//[", "//a:b").
std::optional<std::string> RequestPath(std::string_view target);
