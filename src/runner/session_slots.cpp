#include "runner/session_slots.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "proxy/canonical_address.h"
#include "runner/system_calls.h"

namespace {

// Longer names that are not addresses are told apart on this much; no door hands one on.
constexpr size_t kNameBytes = 100;
// Tries at a place whose file another runner removed or replaced between our open and our lock.
constexpr int kRaceTries = 64;

// One address, one directory name: the doors hand on addresses as their libraries print them, so
// an address is counted in its canonical form (canonical_address.h). What is not an address is
// named by its bytes in hex, so that no text a door passes on can name another path.
std::string AddressDirName(const std::string& address) {
  std::string canonical = CanonicalAddress(address);
  if (!canonical.empty()) return canonical;
  static const char kHex[] = "0123456789abcdef";
  std::string name = "x";
  for (unsigned char c : address.substr(0, kNameBytes)) {
    name += kHex[c >> 4];
    name += kHex[c & 15];
  }
  return name;
}

// The directory of the network `address` is counted in; "" for what is no address (counted by
// its own name alone).
std::string NetworkDirName(const std::string& address, NetworkBits bits) {
  std::string network = AddressNetwork(address, bits);
  if (network.empty()) return "";
  std::replace(network.begin(), network.end(), '/', '-');
  return "net-" + network;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is still the file at `path`: a place removed (or made anew) after we opened it is
// not the place any more, however its lock goes.
bool StillAt(int fd, const std::string& path) {
  struct stat held, named;
  if (fstat(fd, &held) != 0) ThrowErrno("examining " + path);
  if (lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    ThrowErrno("examining " + path);
  }
  return SameFile(held, named);
}

// Tries the lock of `fd` without waiting.
bool TryLock(int fd, const std::string& path) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) ThrowErrno("locking " + path);
  }
  return true;
}

enum class Try { kTaken, kBusy, kGone };

// Tries to take the place `path`, made when missing, into `place`. kGone: its directory went
// away meanwhile (its last session left), so that the caller makes it again.
Try TryPlace(const std::string& path, UniqueFd& place) {
  for (int attempt = 0; attempt < kRaceTries; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0 && errno == ENOENT) return Try::kGone;
    if (fd < 0) ThrowErrno("opening " + path);
    UniqueFd held(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) ThrowErrno("examining " + path);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(path + " is not a regular file");
    if (!TryLock(fd, path)) return Try::kBusy;
    if (StillAt(fd, path)) {
      place = std::move(held);
      return Try::kTaken;
    }
  }
  throw std::runtime_error(path + " keeps being replaced by other processes");
}

// Hands a taken place on to the program, so that it stays held while the program lives.
void HandOn(const UniqueFd& place, const std::string& path) {
  int flags = fcntl(place.Get(), F_GETFD);
  if (flags < 0 || fcntl(place.Get(), F_SETFD, flags & ~FD_CLOEXEC) != 0)
    ThrowErrno("handing on " + path);
}

// One of the `count` places of `dir`, trying from `first` on; none when all are held.
UniqueFd TakeOneOf(const std::string& dir, int count, int first, bool make_dir) {
  for (int attempt = 0; attempt < kRaceTries; ++attempt) {
    if (make_dir && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("creating " + dir);
    bool gone = false;
    for (int n = 0; n < count && !gone; ++n) {
      std::string path = dir + "/" + std::to_string((first + n) % count) + ".lock";
      UniqueFd place;
      Try result = TryPlace(path, place);
      if (result == Try::kTaken) {
        HandOn(place, path);
        return place;
      }
      gone = result == Try::kGone;
    }
    if (!gone) return UniqueFd();
  }
  throw std::runtime_error(dir + " keeps being removed by other processes");
}

// Whether `name` is one of an address's places, N.lock.
bool IsPlaceName(const char* name) {
  const char* end = name;
  while (*end >= '0' && *end <= '9') ++end;
  return end != name && std::string(end) == ".lock";
}

// Removes the free places of an address's directory, and the directory once it is empty; a place
// another session holds keeps it. Returns what went wrong, '' when nothing did.
std::string RemoveFreePlaces(const std::string& dir) {
  DIR* listing = opendir(dir.c_str());
  if (!listing) return errno == ENOENT ? "" : "listing " + dir + ": " + std::strerror(errno);
  std::vector<std::string> places;
  errno = 0;
  while (struct dirent* entry = readdir(listing)) {
    if (IsPlaceName(entry->d_name)) places.push_back(dir + "/" + entry->d_name);
  }
  std::string failure = errno != 0 ? "listing " + dir + ": " + std::strerror(errno) : "";
  closedir(listing);
  for (const std::string& path : places) {
    try {
      int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) continue;  // another runner removed it first
      if (fd < 0) ThrowErrno("opening " + path);
      UniqueFd place(fd);
      // Held while it is removed: a runner that opened it meanwhile finds it gone once it has
      // the lock, and makes a new one.
      if (TryLock(fd, path) && StillAt(fd, path) && unlink(path.c_str()) != 0 && errno != ENOENT)
        ThrowErrno("removing " + path);
    } catch (const std::exception& error) {
      if (failure.empty()) failure = error.what();
    }
  }
  if (rmdir(dir.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT &&
      failure.empty())
    failure = "removing " + dir + ": " + std::strerror(errno);
  return failure;
}

}  // namespace

SessionSlot::SessionSlot(UniqueFd place, UniqueFd address_place, std::string address_dir,
                         UniqueFd network_place, std::string network_dir)
    : place_(std::move(place)),
      address_place_(std::move(address_place)),
      address_dir_(std::move(address_dir)),
      network_place_(std::move(network_place)),
      network_dir_(std::move(network_dir)) {}

std::string SessionSlot::Release() {
  place_.Reset();
  std::string failure;
  for (auto [held, dir] :
       {std::pair(&address_place_, &address_dir_), std::pair(&network_place_, &network_dir_)}) {
    if (!*held) continue;
    held->Reset();
    std::string untidy = RemoveFreePlaces(*dir);
    dir->clear();
    if (failure.empty()) failure = untidy;
  }
  return failure;
}

SessionSlot TakeSessionSlot(const std::string& state, int max_sessions,
                            const std::optional<std::string>& address, int max_per_address,
                            int max_per_network, NetworkBits network_bits) {
  std::string address_dir, network_dir;
  UniqueFd address_place, network_place;
  if (address) {
    address_dir = state + "/slots/" + AddressDirName(*address);
    address_place = TakeOneOf(address_dir, max_per_address, 0, true);
    if (!address_place) return SessionSlot(SlotRefusal::kAddressFull);
    std::string network = NetworkDirName(*address, network_bits);
    if (!network.empty()) {
      network_dir = state + "/slots/" + network;
      network_place = TakeOneOf(network_dir, std::max(max_per_network, max_per_address), 0, true);
      if (!network_place) {
        address_place.Reset();
        return SessionSlot(SlotRefusal::kNetworkFull, RemoveFreePlaces(address_dir));
      }
    }
  }
  // Runners start their search at different places, so that a busy door's starts find a free
  // one at once rather than all trying the same held ones first.
  int first =
      static_cast<int>(static_cast<unsigned>(getpid()) % static_cast<unsigned>(max_sessions));
  UniqueFd place = TakeOneOf(state + "/slots", max_sessions, first, false);
  if (!place) {
    // The address's place goes again, and its directory with it unless another session of the
    // address holds a place there: a full door is not to gather a directory per visitor.
    address_place.Reset();
    network_place.Reset();
    std::string untidy = address ? RemoveFreePlaces(address_dir) : "";
    if (!network_dir.empty() && untidy.empty()) untidy = RemoveFreePlaces(network_dir);
    return SessionSlot(SlotRefusal::kAllTaken, untidy);
  }
  return SessionSlot(std::move(place), std::move(address_place), address_dir,
                     std::move(network_place), network_dir);
}
