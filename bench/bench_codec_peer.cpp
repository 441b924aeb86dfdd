// The archive codec against the benchmark peer (the Debian library linked for comparison only),
// in one run:
//   - in-process decoding of the same streams, per corpus, literal coding and dictionary size:
//     ns per output byte, MB/s and the speed ratio (peer time / our time; above 1 we are faster);
//   - whole-process decoding: `qelpack explode` against the peer command `peer_explode` on the
//     same files, best and median wall time of alternating runs;
//   - encoding: our default and `--best` against the peer's implode, speed and size ratios.
// Corpora: 10 MiB of mixed content, 2 MiB of generated prose and the real screens
// (build/screens/screens.bin, or the file named by the first argument), and any further files
// named. Run by hand after a build: build/bench/bench_codec_peer [--encode] [SCREENS [FILE...]].
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/implode.h"
#include "lib/codec_samples.h"
#include "peer_codec.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Corpus {
  const char* name;
  Bytes data;
};

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// ---- Our decoder over memory, with callbacks as plain as the peer's -------------------------

const Bytes* our_stream;
size_t our_in;
Bytes* our_out;
size_t our_out_len;

uint16_t OurRead(uint8_t* buffer, uint16_t& size) {
  size_t n = std::min(size_t(size), our_stream->size() - our_in);
  std::memcpy(buffer, our_stream->data() + our_in, n);
  our_in += n;
  return uint16_t(n);
}

uint16_t OurWrite(uint8_t* buffer, uint16_t& size) {
  if (our_out_len + size <= our_out->size())
    std::memcpy(our_out->data() + our_out_len, buffer, size);
  our_out_len += size;
  return size;
}

uint16_t OurExplode(const Bytes& stream, Bytes& out, uint8_t* work) {
  our_stream = &stream;
  our_in = 0;
  our_out = &out;
  our_out_len = 0;
  return Explode(OurRead, OurWrite, work);
}

// Seconds of one call of `run`, the best of `samples` samples of `reps` calls each.
double BestTime(const std::function<void()>& run, int reps, int samples) {
  double best = 1e30;
  for (int s = 0; s < samples; ++s) {
    Clock::time_point start = Clock::now();
    for (int r = 0; r < reps; ++r) run();
    best = std::min(best, Seconds(start) / reps);
  }
  return best;
}

// ---- In-process decoding ---------------------------------------------------------------

// Decodes `stream` with both decoders, checks both give `data`, and prints one row.
bool DecodeRow(const char* corpus, const char* encoder, const Bytes& data, const Bytes& stream,
               int coding, int dictionary_code) {
  std::unique_ptr<uint8_t[]> work(new uint8_t[std::max(PEER_WORK_SIZE, EXPLODE_WORK_SIZE)]);
  Bytes out(data.size() + EXPLODE_WRITE_MAX);
  size_t peer_len = 0;
  bool ours_ok = OurExplode(stream, out, work.get()) == EXPLODE_DONE &&
                 our_out_len == data.size() && std::equal(data.begin(), data.end(), out.begin());
  bool peer_ok = PeerExplode(stream, out, peer_len, work.get()) == 0 && peer_len == data.size() &&
                 std::equal(data.begin(), data.end(), out.begin());
  if (!ours_ok || !peer_ok) {
    std::printf("%-8s %-6s %-5s %4d  %s decoder did not reproduce the input\n", corpus, encoder,
                coding ? "ascii" : "binary", 1 << (dictionary_code + 6), ours_ok ? "peer" : "our");
    return false;
  }
  int reps = int(std::max<size_t>(1, (4u << 20) / data.size()));
  double ours = 1e30, peer = 1e30;
  for (int round = 0; round < 7; ++round) {  // alternating, so drifts of the clock hit both
    ours = std::min(ours, BestTime([&] { OurExplode(stream, out, work.get()); }, reps, 1));
    peer =
        std::min(peer, BestTime([&] { PeerExplode(stream, out, peer_len, work.get()); }, reps, 1));
  }
  double n = double(data.size());
  std::printf("%-8s %-6s %-6s %4d  %6.3f ns/B %7.1f MB/s | peer %6.3f ns/B %7.1f MB/s | x%.2f\n",
              corpus, encoder, coding ? "ascii" : "binary", 1 << (dictionary_code + 6),
              ours * 1e9 / n, n / ours / 1e6, peer * 1e9 / n, n / peer / 1e6, peer / ours);
  return true;
}

bool DecodeTable(const std::vector<Corpus>& corpora) {
  std::printf("== in-process decoding (ns per output byte; x = peer time / our time)\n");
  bool ok = true;
  for (const Corpus& c : corpora)
    for (int coding : {LITERALS_PLAIN, LITERALS_CODED})
      for (int dict = MIN_DICTIONARY_CODE; dict <= MAX_DICTIONARY_CODE; ++dict) {
        ok = DecodeRow(c.name, "peer", c.data,
                       PeerImplode(c.data, unsigned(coding), 1u << (dict + 6)), coding, dict) &&
             ok;
        ok = DecodeRow(c.name, "ours", c.data, Implode(c.data, uint8_t(coding), dict), coding,
                       dict) &&
             ok;
      }
  return ok;
}

// ---- Whole-process decoding ------------------------------------------------------------

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out.flush());
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Wall seconds of one run of `argv` (output to /dev/null), or a negative value if it failed.
double RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  Clock::time_point start = Clock::now();
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (failed || waitpid(pid, &status, 0) != pid) return -1;
  double seconds = Seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

bool ProcessRow(const std::string& dir, const char* what, const Bytes& data, const Bytes& stream) {
  std::string in = dir + "/in.imp", ours_out = dir + "/ours.out", peer_out = dir + "/peer.out";
  if (!WriteBytes(in, stream)) return false;
  std::vector<std::string> ours = {QEL_BUILD_DIR "/qelpack", "explode", in, ours_out};
  std::vector<std::string> peer = {QEL_BUILD_DIR "/bench/peer_explode", in, peer_out};
  std::vector<double> ours_times, peer_times;
  for (int round = 0; round < 15; ++round) {
    ours_times.push_back(RunOnce(ours));
    peer_times.push_back(RunOnce(peer));
  }
  if (ReadBytes(ours_out) != data || ReadBytes(peer_out) != data ||
      *std::min_element(ours_times.begin(), ours_times.end()) < 0 ||
      *std::min_element(peer_times.begin(), peer_times.end()) < 0) {
    std::printf("%-24s a command failed or did not reproduce the input\n", what);
    return false;
  }
  std::sort(ours_times.begin(), ours_times.end());
  std::sort(peer_times.begin(), peer_times.end());
  double ob = ours_times[0], pb = peer_times[0];
  double om = ours_times[ours_times.size() / 2], pm = peer_times[peer_times.size() / 2];
  std::printf("%-24s best %6.2f ms, peer %6.2f ms: x%.2f | median %6.2f ms, peer %6.2f ms: x%.2f\n",
              what, ob * 1e3, pb * 1e3, pb / ob, om * 1e3, pm * 1e3, pm / om);
  return true;
}

bool ProcessTable(const std::vector<Corpus>& corpora) {
  std::printf(
      "== whole-process decoding: qelpack explode against peer_explode (x = peer / ours)\n");
  char dir[] = "/tmp/bench_codec_peer.XXXXXX";
  if (!mkdtemp(dir)) return false;
  bool ok = true;
  for (const Corpus& c : corpora)
    for (int coding : {LITERALS_PLAIN, LITERALS_CODED}) {
      std::string what = std::string(c.name) + (coding ? " ascii 4096" : " binary 4096");
      ok = ProcessRow(dir, what.c_str(), c.data, PeerImplode(c.data, unsigned(coding), 4096)) && ok;
    }
  for (const char* name : {"/in.imp", "/ours.out", "/peer.out"})
    unlink((dir + std::string(name)).c_str());
  rmdir(dir);
  return ok;
}

// ---- Encoding --------------------------------------------------------------------------

void EncodeRow(const Corpus& c, int coding, int dict) {
  Bytes ours, best, peer;
  int reps = int(std::max<size_t>(1, (1u << 20) / c.data.size()));
  double t_ours = BestTime([&] { ours = Implode(c.data, uint8_t(coding), dict); }, reps, 3);
  double t_peer =
      BestTime([&] { peer = PeerImplode(c.data, unsigned(coding), 1u << (dict + 6)); }, reps, 3);
  double t_best = BestTime([&] { best = ImplodeBest(c.data, uint8_t(coding), dict); }, 1, 1);
  double n = double(c.data.size()) / 1e6;
  bool round_trips = ExplodeBytes(ours).output == c.data && ExplodeBytes(best).output == c.data;
  std::printf(
      "%-8s %-6s %4d  default %8zu B %7.1f MB/s | best %8zu B %6.2f MB/s | peer %8zu B "
      "%7.1f MB/s | default: speed x%.2f size x%.4f, best: size x%.4f%s\n",
      c.name, coding ? "ascii" : "binary", 1 << (dict + 6), ours.size(), n / t_ours, best.size(),
      n / t_best, peer.size(), n / t_peer, t_peer / t_ours,
      double(ours.size()) / double(peer.size()), double(best.size()) / double(peer.size()),
      round_trips ? "" : "  DID NOT ROUND-TRIP");
}

void EncodeTable(const std::vector<Corpus>& corpora) {
  std::printf("== encoding (speed x = our MB/s / peer MB/s; size x = our bytes / peer bytes)\n");
  for (const Corpus& c : corpora)
    for (int coding : {LITERALS_PLAIN, LITERALS_CODED})
      for (int dict = MIN_DICTIONARY_CODE; dict <= MAX_DICTIONARY_CODE; ++dict)
        EncodeRow(c, coding, dict);
}

}  // namespace

int main(int argc, char** argv) {
  // bench_codec_peer [--encode] [SCREEN-FILE [FILE...]]: --encode prints the encoding table
  // alone; files after the screen file are further corpora, named by their paths.
  int arg = 1;
  bool encode_only = arg < argc && std::string(argv[arg]) == "--encode";
  if (encode_only) ++arg;
  std::vector<Corpus> corpora;
  corpora.push_back({"mixed", MixedSample(10u << 20)});
  corpora.push_back({"text", TextSample(2u << 20, 9)});
  const char* screen_path = arg < argc ? argv[arg++] : QEL_BUILD_DIR "/screens/screens.bin";
  for (const char* path = screen_path; path; path = arg < argc ? argv[arg++] : nullptr) {
    Bytes data = ReadBytes(path);
    if (data.empty()) {
      std::fprintf(stderr, "bench_codec_peer: cannot read %s (or it is empty)\n", path);
      return 1;
    }
    corpora.push_back({path == screen_path ? "screens" : path, data});
  }
  bool ok = encode_only || DecodeTable(corpora);
  ok = (encode_only || ProcessTable(corpora)) && ok;
  EncodeTable(corpora);
  return ok ? 0 : 1;
}
