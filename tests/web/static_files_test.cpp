// The page's files as the door serves them: gzip forms made once, validators and 304s, links
// with versions kept for good, Accept-Encoding and If-None-Match as clients write them, and the
// font cut down to the page's characters.
#include "static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "font_subset.h"

namespace {

namespace fs = std::filesystem;

constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << file;
}

std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Gunzip(const std::string& data) {
  z_stream stream = {};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

// A root holding every file of the door's table, small; the page links two of them.
class StaticFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " is missing (scripts/deps.sh installs it)";
    const std::string repeated(4000, 'x');  // compresses well
    for (const char* name : {"page.js", "session_socket.js", "touch.js", "text.js", "text.css"})
      Write(root_ / "public" / name, std::string("// ") + name + "\n");
    Write(root_ / "public/page.css", "@font-face { src: url(\"/font.ttf\"); }\n");
    Write(root_ / "public/index.html",
          "<script src=\"/xterm.js\"></script><link href=\"/page.css\"><a href=\"/text\">\n");
    Write(root_ / "public/text.html", "<p>text</p>\n");
    Write(root_ / "node_modules/@xterm/xterm/lib/xterm.js", "var x = '" + repeated + "';\n");
    Write(root_ / "node_modules/@xterm/xterm/css/xterm.css", ".xterm {}\n");
  }

  // The answer to a GET of `target` with `headers`, as head and body.
  std::pair<std::string, std::string> Get(
      const StaticFiles& files, const std::string& target,
      std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest request;
    request.method = "GET";
    request.target = target;
    request.headers = std::move(headers);
    StaticAnswer answer = files.Answer(request, true);
    return {answer.head, answer.body ? *answer.body : ""};
  }

  static std::string Header(const std::string& head, const std::string& name) {
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "-";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }

  void TearDown() override { fs::remove_all(root_); }

  // One of its own for each test and process: tests may run side by side.
  fs::path root_ = fs::path(testing::TempDir()) /
                   ("qel-static-files-" + std::to_string(getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(StaticFilesTest, GzipFormTagsAndNotModified) {
  StaticFiles files(root_.string(), kFont);
  std::string script = Read((root_ / "node_modules/@xterm/xterm/lib/xterm.js").string());

  auto [plain_head, plain] = Get(files, "/xterm.js");
  EXPECT_EQ(plain, script);
  EXPECT_EQ(Header(plain_head, "Content-Encoding"), "-");
  EXPECT_EQ(Header(plain_head, "Vary"), "Accept-Encoding");
  EXPECT_EQ(Header(plain_head, "Cache-Control"), "no-cache");

  auto [gzip_head, gzipped] = Get(files, "/xterm.js", {{"accept-encoding", "gzip, br"}});
  EXPECT_EQ(Header(gzip_head, "Content-Encoding"), "gzip");
  EXPECT_LT(gzipped.size(), script.size() / 10);
  EXPECT_EQ(Gunzip(gzipped), script);
  EXPECT_EQ(Header(gzip_head, "Content-Length"), std::to_string(gzipped.size()));
  std::string gzip_tag = Header(gzip_head, "ETag");
  std::string plain_tag = Header(plain_head, "ETag");
  EXPECT_NE(gzip_tag, plain_tag);

  // The tag held comes back as a 304 without a body; the other form's tag is no match.
  struct Case {
    const char* encoding;
    std::string held;
    const char* status;
  } cases[] = {
      {"gzip", gzip_tag, "304"},      {"gzip", "\"other\", W/" + gzip_tag, "304"},
      {"gzip", "*", "304"},           {"gzip", plain_tag, "200"},
      {"identity", plain_tag, "304"}, {"identity", gzip_tag, "200"},
  };
  for (const Case& c : cases) {
    auto [head, body] =
        Get(files, "/xterm.js", {{"accept-encoding", c.encoding}, {"if-none-match", c.held}});
    EXPECT_EQ(head.substr(9, 3), c.status) << c.encoding << " " << c.held;
    EXPECT_EQ(body.empty(), std::string(c.status) == "304") << c.encoding << " " << c.held;
  }

  // A file too small to gain from gzip goes as it is, whatever the client takes.
  auto [small_head, small] = Get(files, "/page.js", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(small, "// page.js\n");
  EXPECT_EQ(Header(small_head, "Content-Encoding"), "-");
}

TEST_F(StaticFilesTest, LinksCarryVersionsKeptForGood) {
  StaticFiles files(root_.string(), kFont);
  auto [page_head, page] = Get(files, "/");
  std::string script_version = files.Find("/xterm.js")->version;
  std::string style_version = files.Find("/page.css")->version;
  EXPECT_EQ(page, "<script src=\"/xterm.js?v=" + script_version + "\"></script><link href=\"" +
                      "/page.css?v=" + style_version + "\"><a href=\"/text\">\n");
  EXPECT_EQ(Header(page_head, "Cache-Control"), "no-cache");
  EXPECT_NE(Header(page_head, "Content-Security-Policy"), "-");
  auto [style_head, style] = Get(files, "/page.css?v=" + style_version);
  EXPECT_EQ(style,
            "@font-face { src: url(\"/font.ttf?v=" + files.Find("/font.ttf")->version + "\"); }\n");
  EXPECT_EQ(Header(style_head, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(Header(style_head, "Content-Security-Policy"), "-");
  // An old or made-up version is served, but not kept.
  EXPECT_EQ(Header(Get(files, "/page.css?v=0123").first, "Cache-Control"), "no-cache");

  // Another script, another version, and the page's link follows it.
  Write(root_ / "node_modules/@xterm/xterm/lib/xterm.js", "var y;\n");
  StaticFiles changed(root_.string(), kFont);
  EXPECT_NE(changed.Find("/xterm.js")->version, script_version);
  EXPECT_NE(changed.Find("/")->version, files.Find("/")->version);
}

TEST_F(StaticFilesTest, AMissingFileStopsTheStart) {
  fs::remove(root_ / "public/touch.js");
  EXPECT_THROW(StaticFiles(root_.string(), kFont), std::runtime_error);
}

TEST(StaticFilesHeaders, AcceptEncodingValues) {
  struct Case {
    const char* value;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"gzip, deflate, br, zstd", true},
      {"deflate, GZIP;q=0.5", true},
      {"x-gzip", true},
      {"*", true},
      {"identity", false},
      {"", false},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0.001", true},
      {"*;q=0.5, gzip;q=0", false},
      {"gzip;q=0, *", false},
      {"*;q=0", false},
      {"gzipped", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptsGzip(c.value), c.gzip) << c.value;
}

// Reads what a font's character map gives each code point: a second cut of a cut font keeps
// exactly what the first kept, which it can only when the cut's map and glyphs agree.
TEST(FontSubset, HoldsThePageCharactersAndNoMore) {
  if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " is missing (scripts/deps.sh installs it)";
  std::string whole = Read(kFont);
  std::string cut = SubsetFont(whole, ScreenCharacters());
  EXPECT_LT(cut.size(), whole.size() / 4);
  EXPECT_EQ(SubsetFont(cut, ScreenCharacters()), cut);
  // Fewer characters asked for: a smaller font again, and the same as cutting the whole one.
  std::vector<char32_t> letters = {U'A', U'\u00e9', U'\u2588'};
  std::string few = SubsetFont(cut, letters);
  EXPECT_LT(few.size(), cut.size() / 2);
  EXPECT_EQ(few, SubsetFont(whole, letters));
  // Nothing but a font is taken for one.
  EXPECT_THROW(SubsetFont("not a font at all", letters), std::runtime_error);
  EXPECT_THROW(SubsetFont(whole.substr(0, 2000), letters), std::runtime_error);
}

}  // namespace
