#include "runner/session_slots.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "posix/unique_fd.h"
#include "runner/system_calls.h"

namespace {

// Longer addresses are compared on this much; no address a door hands on comes near it.
constexpr size_t kAddressBytes = 256;

// One address, one name: the doors hand on addresses as their libraries print them, so an IPv6
// address is put in its one canonical form and an IPv4 one mapped into IPv6 (::ffff:a.b.c.d) is
// counted as a.b.c.d. What is not an address is compared as it is, on kAddressBytes.
std::string CountedAddress(const std::string& address) {
  unsigned char bytes[16];
  char text[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    bool mapped = std::equal(kMapped, kMapped + 12, bytes);
    if (inet_ntop(mapped ? AF_INET : AF_INET6, mapped ? bytes + 12 : bytes, text, sizeof text))
      return text;
  }
  return address.substr(0, kAddressBytes);
}

// Whether the slot `fd` is free: a free one is left locked by this process.
bool TryTake(int fd, const std::string& path) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) ThrowErrno("locking " + path);
  }
  return true;
}

// The address a held slot names.
std::string AddressIn(int fd, const std::string& path) {
  char buffer[kAddressBytes];
  ssize_t n;
  do {
    n = pread(fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) ThrowErrno("reading " + path);
  return std::string(buffer, static_cast<size_t>(n));
}

// The table of places, STATE/slots/.table: a record of kRecordBytes per place, written under the
// guard by the runner that takes the place and cleared by it before it lets the place go. It is
// what spares a runner opening every place's file: a record is a hint, each one acted on is
// checked against the place's lock, so a record left by a killed runner (its place free once its
// program has ended too) costs a look, never a place.
constexpr size_t kRecordBytes = 16;
enum : uint64_t { kFree = 0, kHeld = 1, kHeldByAddress = 2 };

struct Record {
  uint64_t kind = kFree;
  uint64_t address = 0;  // a hash of the counted address, with kHeldByAddress
};

// FNV-1a: the table compares hashes, the place's file the address itself.
uint64_t AddressHash(const std::string& address) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : address) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string TablePath(const std::string& state) {
  return state + "/slots/.table";
}

std::string SlotPath(const std::string& state, int slot) {
  return state + "/slots/" + std::to_string(slot) + ".lock";
}

// The records of `count` places; places past the table's end are free. `fresh` is set for a table
// that did not exist before.
std::vector<Record> ReadTable(int fd, int count, const std::string& path, bool& fresh) {
  std::vector<uint64_t> words(static_cast<size_t>(count) * 2, 0);
  size_t want = words.size() * sizeof(uint64_t), got = 0;
  char* bytes = reinterpret_cast<char*>(words.data());
  while (got < want) {
    ssize_t n = pread(fd, bytes + got, want - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("reading " + path);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) ThrowErrno("reading " + path);
  fresh = st.st_size == 0;
  std::vector<Record> records(static_cast<size_t>(count));
  for (size_t n = 0; n < records.size(); ++n) records[n] = {words[2 * n], words[2 * n + 1]};
  return records;
}

void WriteRecord(int fd, int slot, const Record& record, const std::string& path) {
  uint64_t words[2] = {record.kind, record.address};
  ssize_t n;
  do {
    n = pwrite(fd, words, sizeof words, static_cast<off_t>(slot) * kRecordBytes);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof words)) ThrowErrno("writing " + path);
}

// One step under the guard: the visitor's places counted and a free one taken.
class SlotCount {
 public:
  SlotCount(const std::string& state, int table, const std::optional<std::string>& address)
      : state_(state), table_(table), address_(address) {
    if (address) mine_ = CountedAddress(*address), hash_ = AddressHash(mine_);
  }
  ~SlotCount() { CloseQuietly(taken_); }

  // Looks at place `slot`: a free one is taken if none is yet, a held one counted when it is the
  // visitor's address. Returns whether it was held.
  bool Look(int slot) {
    std::string path = SlotPath(state_, slot);
    int fd = OpenRegularFile(path, O_RDWR | O_CREAT, 0600);
    bool held = false;
    try {
      if (!TryTake(fd, path)) {
        held = true;
        if (address_ && AddressIn(fd, path) == mine_) ++same_address_;
      } else if (taken_ < 0) {
        taken_ = std::exchange(fd, -1), taken_slot_ = slot;
      }
    } catch (...) {
      CloseQuietly(fd);
      throw;
    }
    CloseQuietly(fd);  // a free place beyond the first is let go again
    return held;
  }
  uint64_t hash() const { return hash_; }
  bool has_address() const { return address_.has_value(); }
  int same_address() const { return same_address_; }
  bool took() const { return taken_ >= 0; }

  // Makes the taken place name the address, in its file and in the table, and hands it on.
  SessionSlot Claim() {
    std::string path = SlotPath(state_, taken_slot_);
    if (ftruncate(taken_, 0) != 0) ThrowErrno("emptying " + path);
    ssize_t n;
    do {
      n = pwrite(taken_, mine_.data(), mine_.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(mine_.size())) ThrowErrno("writing " + path);
    int flags = fcntl(taken_, F_GETFD);
    if (flags < 0 || fcntl(taken_, F_SETFD, flags & ~FD_CLOEXEC) != 0)
      ThrowErrno("handing on " + path);
    WriteRecord(table_, taken_slot_, {address_ ? kHeldByAddress : kHeld, hash_}, TablePath(state_));
    SessionSlot slot;
    slot.fd = std::exchange(taken_, -1);
    slot.index = taken_slot_;
    return slot;
  }

 private:
  std::string state_;
  int table_;
  std::optional<std::string> address_;
  std::string mine_;  // the counted address, "" without one
  uint64_t hash_ = 0;
  int same_address_ = 0;
  int taken_ = -1, taken_slot_ = -1;
};

// Counts and takes with the table's help: the places it names for this address are looked at
// (and the records of those found free cleared), then the places it says are free, then the rest
// until one is free. A fresh table knows nothing yet: every place is looked at.
void CountWithTable(SlotCount& count, std::vector<Record>& records, bool fresh, int table,
                    const std::string& table_path) {
  int places = static_cast<int>(records.size());
  if (fresh) {
    for (int slot = 0; slot < places; ++slot) count.Look(slot);
    return;
  }
  std::vector<bool> looked(records.size(), false);
  for (int slot = 0; slot < places && count.has_address(); ++slot) {
    if (records[slot].kind != kHeldByAddress || records[slot].address != count.hash()) continue;
    looked[slot] = true;
    if (!count.Look(slot)) WriteRecord(table, slot, Record(), table_path);  // its runner is gone
  }
  for (int pass = 0; pass < 2 && !count.took(); ++pass)
    for (int slot = 0; slot < places && !count.took(); ++slot)
      if (!looked[slot] && (records[slot].kind == kFree) == (pass == 0)) count.Look(slot);
}

}  // namespace

SessionSlot TakeSessionSlot(const std::string& state, int max_sessions,
                            const std::optional<std::string>& address, int max_per_address) {
  std::string guard_path = state + "/slots/.lock", table_path = TablePath(state);
  int guard = OpenRegularFile(guard_path, O_RDWR | O_CREAT, 0600);
  SessionSlot taken;
  try {
    LockFile(guard, LOCK_EX, guard_path);
    UniqueFd table(OpenRegularFile(table_path, O_RDWR | O_CREAT, 0600));
    bool fresh = false;
    std::vector<Record> records = ReadTable(table.Get(), max_sessions, table_path, fresh);
    SlotCount count(state, table.Get(), address);
    CountWithTable(count, records, fresh, table.Get(), table_path);
    if (address && count.same_address() >= max_per_address)
      taken.refusal = SlotRefusal::kAddressFull;
    else if (!count.took())
      taken.refusal = SlotRefusal::kAllTaken;
    else
      taken = count.Claim();
  } catch (...) {
    CloseQuietly(taken.fd);
    close(guard);
    throw;
  }
  if (close(guard) != 0) {
    CloseQuietly(taken.fd);
    ThrowErrno("closing " + guard_path);
  }
  return taken;
}

void FreeSessionSlot(const std::string& state, int index) {
  std::string path = TablePath(state);
  UniqueFd table(OpenRegularFile(path, O_RDWR, 0600));
  WriteRecord(table.Get(), index, Record(), path);
}
