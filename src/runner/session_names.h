// The names the runner gives: UTC time stamps, session ids, the names of delivered applications
// in the spool and in a visitor's directory, and the visitor's remote address.
#pragma once

#include <time.h>

#include <optional>
#include <string>
#include <string_view>

// 20261222T170502Z: the stamp that opens a spool name.
std::string CompactUtc(time_t t);

// 2026-12-22T17:05:02Z: the times of the index.
std::string IsoUtc(time_t t);

// Whether `name` is an application file of the program, "qel-" + letters and digits + ".app";
// sets `tag` to the letters and digits. Anything else in a session directory is not delivered.
bool ApplicationTag(std::string_view name, std::string& tag);

// The name of the n-th application of its tag taken aside in a session directory:
// qel-TAG.app -> qel-TAG.n.app.
std::string PickedName(const std::string& app_name, int n);

// Whether `name` is an application taken aside, qel-TAG.N.app; sets the tag, N and the
// program's own name qel-TAG.app.
bool PickedApplication(std::string_view name, std::string& tag, int& n, std::string& app_name);

// YYYYMMDDTHHMMSSZ-SESSION-qel-TAG.app
std::string SpoolFileName(time_t start, const std::string& session, const std::string& app_name);

// The n-th free-name candidate of an application in a visitor's directory: qel-TAG.app for 0,
// qel-TAG.n.app after it.
std::string NumberedName(const std::string& app_name, int n);

// Twelve lowercase hex digits from the system's random source; made unique by the caller, who
// creates the session directory exclusively.
std::string NewSessionId();

// Where the visitor came from: the client address of SSH_CONNECTION, else QEL_REMOTE as given
// (the web door sets it), else none. Outside input: only ever written escaped.
std::optional<std::string> RemoteAddress();
