// Reads what a telnet client sends: the visitor's keys come out as plain bytes, the client's
// negotiation is answered, and its window size and terminal type are noted. Pure: bytes in,
// bytes and notes out, no I/O, so that a table of {client bytes -> keys, answers} tests it.
//
// Each option's state follows RFC 1143 (no, yes, or a request of ours outstanding), so that no
// answer is sent twice for one change and two sides cannot loop. What an outsider can make it
// hold is bounded: a subnegotiation keeps at most kMaxSubnegotiation bytes and the commands of a
// connection are counted; past either limit the reader stops with an error and the connection is
// closed. A byte 255 of data comes as IAC IAC; a CR is followed by LF or NUL on the wire, and only
// the CR is passed on (Enter is one key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kMaxSubnegotiation = 64;      // bytes; a terminal type of 40 letters fits
constexpr unsigned kMaxTelnetCommands = 1024;  // per connection; a client sends about a dozen
constexpr size_t kMaxTerminalType = 40;        // letters kept of the client's terminal type

enum class OptionState : uint8_t { kNo, kYes, kWantYes, kWantNo };

struct TelnetReader {
  enum class Step : uint8_t { kData, kIac, kVerb, kSubOption, kSub, kSubIac, kAfterCr };
  Step step = Step::kData;
  uint8_t verb = 0;           // of the command being read: WILL, WONT, DO or DONT
  uint8_t sub_option = 0;     // of the subnegotiation being read
  std::string sub;            // its bytes so far
  OptionState us[256] = {};   // options on the door's side (it WILL)
  OptionState him[256] = {};  // options on the client's side (it WILL)
  unsigned commands = 0;      // commands read so far
  int columns = 0, rows = 0;  // the client's window size, 0 until it tells
  bool size_changed = false;  // a new window size came; the caller clears it
  std::string terminal_type;  // lower case, letters, digits and "-._+" only
  bool type_settled = false;  // the client named its terminal type or refused to
  bool size_settled = false;  // the client told its window size or refused to
  std::string error;          // set once the client broke a limit; sticky
};

// The door's opening: it will echo and suppress go-ahead, and asks for binary both ways, the
// window size and the terminal type. Appended to `reply`; the states note the requests.
void StartTelnetNegotiation(TelnetReader& r, std::string& reply);

// Reads `bytes` from the client: keys are appended to `keys`, answers to the client to `reply`.
// Once `r.error` is set, nothing more is read.
void FeedTelnet(TelnetReader& r, std::string_view bytes, std::string& keys, std::string& reply);

// Whether the client has settled what the door asked for before the program starts: its
// terminal type and its window size, each told or refused.
bool TelnetSettled(const TelnetReader& r);

// Whether bytes 255 and CR go out as they are (the client accepted binary from the door).
bool TelnetBinaryOut(const TelnetReader& r);
