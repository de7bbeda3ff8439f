// Serving "file:///" requests: the content-type table, the address helpers, and the request path from the
// store, the disk fallback and the failure answers, with their traces.
#include "Diagnostics.h"
#include "HostError.h"
#include "content/ContentStore.h"
#include "content/DiskFile.h"
#include "content/MimeHelper.h"
#include "content/ResourceServer.h"
#include "content/Utilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using TBytes = std::vector<uint8_t>;

// Copies the characters of Text byte for byte, so literals with embedded escapes or NULs can be
// stored as they are.
TBytes Bytes(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }
// Builds a string from raw bytes without any decoding, so NUL and high bytes survive the
// comparison.
std::string Str(std::span<const uint8_t> Data) { return std::string(Data.begin(), Data.end()); }

// The whole body of a response, read from disk as a transport would when the response names a disk file.
std::string BodyText(const TResourceResponse& Response) {
  // A body held in memory is returned as it is; only a response that names a disk file is opened
  // and read.
  if (!Response.DiskBody()) return Str(Response.Body());
  const TOpenedFile Opened = OpenRegularFile(Response.DiskBody()->Path);
  EXPECT_TRUE(Opened) << Opened.Failure;
  // Reads exactly DiskBody()->Size bytes from offset 0; a failed open or read is reported by the
  // EXPECTs, and the buffer is still returned.
  TBytes Bytes(Response.DiskBody()->Size);
  std::string Failure;
  EXPECT_TRUE(ReadRange(Opened.Handle.Get(), 0, Bytes, Failure)) << Failure;
  return Str(Bytes);
}

// Bytes this process has read through read-like calls so far (Linux accounting).
uint64_t BytesReadSoFar() {
  // Linux procfs lists per-process I/O counters; rchar counts every byte handed back by read-like
  // calls, whether or not it came from the disk.
  std::ifstream In("/proc/self/io");
  std::string Name;
  uint64_t Value = 0;
  // The file holds "name: value" pairs, so reading a word and then a number walks one line per
  // pass until a parse fails.
  while (In >> Name >> Value)
    if (Name == "rchar:") return Value;
  // Gives 0 when the file cannot be read or has no rchar line; both readings in the large-media
  // test would then be 0.
  return 0;
}

// ---------------------------------------------------------------- content types and addresses

TEST(MimeHelperTest, ContentTypesByExtension) {
  // Letter case of the extension does not matter, only the last extension counts (archive.tar.gz
  // gives gzip), text types carry a UTF-8 charset and the others do not, and a name that is not in
  // the table gives application/octet-stream.
  const std::pair<const char*, const char*> Cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.MJS", "application/javascript; charset=utf-8"},
      {"LOGO.PNG", "image/png"},
      {"icon.svg", "image/svg+xml"},
      {"font.woff2", "font/woff2"},
      {"report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"notes.markdown", "text/markdown; charset=utf-8"},
      {"data.db", "application/x-sqlite3"},
      {"archive.tar.gz", "application/gzip"},
      {"unknown.xyz", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {"folder.d/file", "application/octet-stream"}, // a "/" does not end the search for the dot
      {"C:\\dir.html\\file", "application/octet-stream"},
      {"C:name", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"a.verylongextensionname", "application/octet-stream"},
  };
  for (const auto& [Name, Type] : Cases) {
    // The header form is the same type with the "Content-Type: " prefix, and it is checked for
    // every case.
    EXPECT_EQ(GetContentType(Name), Type) << Name;
    EXPECT_EQ(GetContentTypeHeader(Name), std::string("Content-Type: ") + Type) << Name;
  }
  // Fixes the table at 85 entries, so adding or removing a type means changing this number too.
  EXPECT_EQ(ContentTypeTableSize(), 85u);
}

TEST(MimeHelperTest, TextContentTypes) {
  // Text-ness is decided from the name alone, so svg and xml count as text even though the svg
  // type above has no charset.
  for (const char* Name : {"a.html", "a.css", "a.js", "a.json", "a.xml", "a.svg", "a.rss", "a.txt", "a.ics"})
    EXPECT_TRUE(IsTextContentType(Name)) << Name;
  // A name without an extension and an unknown extension are both treated as not text.
  for (const char* Name : {"a.png", "a.pdf", "a.woff", "a.wasm", "a.bin", "a", "a.unknown"})
    EXPECT_FALSE(IsTextContentType(Name)) << Name;
}

TEST(UtilitiesTest, WebAddresses) {
  for (const char* Text : {"http://x", "HTTPS://example.com/a", "ftp://host", "Http://"})
    EXPECT_TRUE(IsWebUrl(Text)) << Text;
  // A leading blank, a single slash after the scheme, the file scheme, mailto and the empty string
  // are all rejected.
  for (const char* Text : {"file:///index.html", "index.html", "https:/x", " http://x", "", "mailto:a@b"})
    EXPECT_FALSE(IsWebUrl(Text)) << Text;
}

TEST(UtilitiesTest, FileAddressesToPaths) {
  const std::pair<const char*, const char*> Cases[] = {
      {"file:///home/user/my%20file.html", "/home/user/my file.html"},
      {"FILE:///C:/data/page.html", "/C:/data/page.html"},
      {"file://host/share/a.txt", "host/share/a.txt"},
      {"relative/a+b%%c.txt", "relative/a b%c.txt"},
      {"file:///%C3%A4%2fx", "/\xC3\xA4/x"},
      {"file:///bad%FFbyte", "/bad\xEF\xBF\xBD" "byte"}, // bytes that are no UTF-8 become U+FFFD
      {"file:///q.html?v=1#top", "/q.html?v=1#top"},
      {"", ""},
  };
  // Empty input gives an empty path instead of throwing.
  for (const auto& [Url, Path] : Cases) EXPECT_EQ(FileUrlToPath(Url), Path) << Url;

  // A non-hex escape, a short escape, a trailing "%", an escaped NUL and a raw NUL all throw. The
  // length-11 view keeps the NUL that a C string would cut off.
  for (std::string_view Bad : {std::string_view("file:///a%zz"), std::string_view("file:///a%4"),
                               std::string_view("a%"), std::string_view("file:///x%00.html"),
                               std::string_view("file:///x\0y", 11)})
    EXPECT_THROW(FileUrlToPath(Bad), EHostError) << Bad;
}

TEST(ResourcePathTest, RequestAddressesToStorePaths) {
  const std::pair<const char*, const char*> Cases[] = {
      {"file:///index.html", "index.html"},
      {"file:///css/site.css?v=3", "css/site.css"},
      {"file:///index.html/img/logo.png", "img/logo.png"},
      {"file:///sub/", "sub"},
      {"file:///sub//", "sub/"},
      {"file:///index.html/", "index.html"},
      {"file:///my%20file.html", "my%20file.html"},
      {"file:///a?b/?c", "a"},
      {"file:///", ""},
  };
  for (const auto& [Uri, Path] : Cases) EXPECT_EQ(ResourcePathFromUri(Uri, false), Path) << Uri;
  // nullopt marks an address that is no store address: an uppercase scheme, only two slashes,
  // another scheme, or the short "file:/".
  for (const char* Uri : {"FILE:///index.html", "file://index.html", "https://x/index.html", "file:/"})
    EXPECT_EQ(ResourcePathFromUri(Uri, false), std::nullopt) << Uri;
}

// ---------------------------------------------------------------- serving

class ResourceServingTest : public ::testing::Test {
protected:
  ResourceServingTest() {
    // Each test gets its own folder, named by process id and test name, so tests and parallel runs
    // never share files; it is wiped first in case an earlier run left it behind.
    Folder = fs::temp_directory_path() / ("lanternfold-serve-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    Store.StoreFile("index.html", Bytes("<h1>home</h1>"));
    Store.StoreFile("css/site.css", Bytes("body{}"));
    Store.StoreFile("img/logo.png", TBytes{0x89, 'P', 'N', 'G', 0x00, 0xFF});
    Store.StoreFile("sub", Bytes("sub entry"));
    Store.StoreFile("pics/icon.svg", Bytes("<svg/>"));
    Store.StoreFile("my file.html", Bytes("packaged with a blank"));
  }
  // Removes everything the test wrote, including the fifo and the sparse video.
  ~ResourceServingTest() override { fs::remove_all(Folder); }

  void WriteFile(const std::string& Name, const TBytes& Data) {
    // Files go into the folder the server uses as its disk fallback root, and an existing file is
    // truncated. The ASSERT only ends this helper, not the calling test.
    std::ofstream Out(Folder / Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    ASSERT_TRUE(Out.good());
  }
  // Serves with the fixture's store and folder and no memo sink.
  TResourceResponse Serve(std::string_view Uri) { return ServeResourceRequest(Uri, Store, Folder.string()); }

  fs::path Folder;
  TContentStore Store;
};

TEST_F(ResourceServingTest, AnswersFromTheStore) {
  struct TCase {
    const char* Uri;
    const char* Header;
    std::string Body;
  };
  // Store hits fold letter case (IMG/LOGO.PNG finds img/logo.png), drop the query, and resolve
  // paths that follow "index.html/".
  const TCase Cases[] = {
      {"file:///index.html", "Content-Type: text/html; charset=utf-8", "<h1>home</h1>"},
      {"file:///css/site.css?v=3", "Content-Type: text/css; charset=utf-8", "body{}"},
      {"file:///index.html/img/logo.png", "Content-Type: image/png", std::string("\x89PNG\0\xFF", 6)},
      {"file:///IMG/LOGO.PNG", "Content-Type: image/png", std::string("\x89PNG\0\xFF", 6)},
      {"file:///sub/", "Content-Type: application/octet-stream", "sub entry"},
      {"file:///pics/icon.svg", "Content-Type: image/svg+xml", "<svg/>"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Uri);
    const TResourceResponse Response = Serve(Case.Uri);
    EXPECT_TRUE(Response.Handled);
    EXPECT_EQ(Response.Status, 200);
    EXPECT_EQ(Response.Reason, "OK");
    EXPECT_EQ(Response.Headers, Case.Header);
    // Headers must be exactly one Content-Type line built from ContentType, so any extra header
    // would fail here.
    EXPECT_EQ(Case.Header, "Content-Type: " + Response.ContentType);
    EXPECT_EQ(Str(Response.Body()), Case.Body);
  }
  // The body is the store's own bytes, not a copy, and stays valid when the response moves.
  TResourceResponse Moved = Serve("file:///img/logo.png");
  // Move-constructing the checked response from Moved shows that the body view does not point into
  // the moved-from object.
  const TResourceResponse Response = std::move(Moved);
  // Pointer equality with the store's bytes proves no copy was made; the store must therefore
  // outlive every response that uses it.
  EXPECT_EQ(Response.Body().data(), Store.FindBinaryFile("img/logo.png").Bytes().data());
}

TEST_F(ResourceServingTest, TracesEachStepAndTheMemoLines) {
  std::vector<std::string> Memo;
  // The sink collects memo lines, which are only a subset of the trace lines.
  const TMemoSink Sink = [&](const std::string& Line) { Memo.push_back(Line); };
  TTraceCapture Capture;
  const std::string Uri = "file:///index.html/css/site.css?v=3";
  ServeResourceRequest(Uri, Store, Folder.string(), Sink);
  // The counts "Text: 5 files, Binary: 1 files" split the fixture's six stored entries. Resolution
  // through "index.html/" and query removal each trace a line before the lookup.
  EXPECT_THAT(Capture.Lines(),
              ElementsAre("=== WebResourceRequested EVENT FIRED! ===", "Intercepting URI: " + Uri,
                          "Removing query parameters from: index.html/css/site.css?v=3",
                          "Fixed relative URL resolution: " + Uri + " -> css/site.css",
                          "Extracted filename: css/site.css (Original: " + Uri + ")",
                          "GetMemoryFileContent: Looking for \"css/site.css\" (Text: 5 files, Binary: 1 files)",
                          "GetMemoryFileContent: Found direct text match: css/site.css",
                          "SUCCESS: Served text file css/site.css (6 bytes)"));
  // Of all these steps, only the text success line reaches the memo.
  EXPECT_THAT(Memo, ElementsAre("SUCCESS: Served text file css/site.css (6 bytes)"));

  Capture.Clear();
  Memo.clear();
  ServeResourceRequest("file:///img/logo.png", Store, Folder.string(), Sink);
  // The "6 bytes" is the length of the logo bytes stored by the fixture.
  EXPECT_EQ(Capture.Lines().back(), "SUCCESS: Served binary file img/logo.png (6 bytes)");
  EXPECT_TRUE(Memo.empty()) << "the binary success line is traced only";
}

TEST_F(ResourceServingTest, LeavesOtherAddressesToTheEngine) {
  std::vector<std::string> Memo;
  for (const char* Uri : {"https://example.com/app.js", "FILE:///index.html", "data:text/plain,hi"}) {
    TTraceCapture Capture;
    const TResourceResponse Response =
        ServeResourceRequest(Uri, Store, Folder.string(), [&](const std::string& L) { Memo.push_back(L); });
    EXPECT_FALSE(Response.Handled) << Uri;
    EXPECT_EQ(Response.Status, 0) << Uri;
    EXPECT_EQ(Capture.Lines().back(), std::string("IGNORED: Non-file request: ") + Uri);
  }
  // Each ignored address writes its line to the memo as well, one per request.
  EXPECT_EQ(Memo.size(), 3u);
}

TEST_F(ResourceServingTest, EscapedNamesFindThePackagedFile) {
  // A file beside the program must not stand in for the packaged one.
  WriteFile("my file.html", Bytes("from disk with a blank"));
  // Both "a%20b.txt" and "a b.txt" are stored, so the result shows which form of the name is tried
  // first.
  Store.StoreFile("a%20b.txt", Bytes("literal percent name"));
  Store.StoreFile("a b.txt", Bytes("decoded name"));
  Store.StoreFile("gr\xC3\xBC\xC3\x9F.txt", Bytes("non-ASCII name"));
  Store.StoreFile("sub/c d.txt", Bytes("in a folder"));
  // The store lookup keeps "+" as it is, so a name holding both a plus and an escaped blank is
  // still found.
  Store.StoreFile("x+y z.txt", Bytes("plus stays a plus"));
  const struct {
    const char* Uri;
    const char* Body;
  } Cases[] = {
      {"file:///my%20file.html", "packaged with a blank"},
      {"file:///a%20b.txt", "literal percent name"}, // a name that really holds "%20" wins
      {"file:///gr%C3%BC%C3%9F.txt", "non-ASCII name"},
      {"file:///sub/c%20d.txt?x=1", "in a folder"},
      {"file:///x+y%20z.txt", "plus stays a plus"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Uri);
    const TResourceResponse Response = Serve(Case.Uri);
    EXPECT_EQ(Response.Status, 200);
    EXPECT_EQ(Str(Response.Body()), Case.Body);
  }
  // A "%" that escapes nothing is looked up as it stands; the address names no disk path either (500, as before).
  EXPECT_EQ(Serve("file:///bad%zz.txt").Status, 500);
  // NOT FOUND is traced only once every form has missed.
  TTraceCapture Capture;
  // This hit goes through the decoded form after the literal form has missed, and no miss is
  // traced for it.
  EXPECT_EQ(Serve("file:///my%20file.html").Status, 200);
  EXPECT_FALSE(Capture.Contains("NOT FOUND"));
  // The miss falls through to the disk, which also misses, so the answer is 404; the traced name
  // keeps its escapes.
  EXPECT_EQ(Serve("file:///none%20here.txt").Status, 404);
  EXPECT_TRUE(Capture.Contains("NOT FOUND: none%20here.txt"));
}

TEST_F(ResourceServingTest, FallsBackToDiskThenNotFound) {
  // Files written only to disk are reached when the store misses. Text types are decoded according
  // to their byte-order mark, and bytes that are not UTF-8 are replaced. Other types stay on disk.
  WriteFile("my file.html", Bytes("from disk with a blank"));
  // Its last three bytes equal the mark that starts bom.css, which shows that a binary body is not
  // stripped.
  WriteFile("photo.jpg", TBytes{0xFF, 0xD8, 0xFF, 0xE0, 0xEF, 0xBB, 0xBF});
  WriteFile("utf16.svg", TBytes{0xFF, 0xFE, '<', 0, 's', 0, 0xE4, 0, '/', 0, '>', 0}); // "<sä/>" in UTF-16 LE
  WriteFile("utf16be.txt", TBytes{0xFE, 0xFF, 0, 'h', 0, 'i'});
  WriteFile("bom.css", Bytes("\xEF\xBB\xBFp{}"));
  WriteFile("latin1.html", Bytes("caf\xE9"));
  // The literal "?" in the file name lets the request reach the disk with its query still in the
  // path.
  WriteFile("page.html?v=2", Bytes("query kept for the disk"));
  // An absolute address to a file in the folder, checked alongside the folder-relative ones.
  const std::string Absolute = "file://" + (Folder / "photo.jpg").string();

  struct TCase {
    std::string Uri;
    std::string Header;
    std::string Body;
    bool OnDisk; // other than text, the body is left on disk for the transport to read by range
  };
  const TCase Cases[] = {
      {Absolute, "Content-Type: image/jpeg", "\xFF\xD8\xFF\xE0\xEF\xBB\xBF", true}, // binary: as it is
      {"file:///utf16.svg", "Content-Type: image/svg+xml", "<s\xC3\xA4/>", false}, // text: re-encoded as UTF-8
      {"file:///utf16be.txt", "Content-Type: text/plain; charset=utf-8", "hi", false},
      {"file:///bom.css", "Content-Type: text/css; charset=utf-8", "p{}", false},
      {"file:///latin1.html", "Content-Type: text/html; charset=utf-8", "caf\xEF\xBF\xBD", false},
      // The disk path comes from the whole address, query included.
      {"file:///page.html?v=2", "Content-Type: application/octet-stream", "query kept for the disk", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Uri);
    const TResourceResponse Response = Serve(Case.Uri);
    EXPECT_EQ(Response.Status, 200);
    EXPECT_EQ(Response.Reason, "OK");
    EXPECT_EQ(Response.Headers, Case.Header);
    EXPECT_EQ(Response.DiskBody().has_value(), Case.OnDisk);
    if (Case.OnDisk) {
      // A body left on disk carries no bytes in memory, so a transport must read it through
      // DiskBody.
      EXPECT_TRUE(Response.Body().empty());
    }
    EXPECT_EQ(BodyText(Response), Case.Body);
  }

  // A directory with a served name must answer 404, like a missing file, and not 500.
  fs::create_directory(Folder / "folder.html"); // a folder is no file
  std::vector<std::string> Memo;
  for (const char* Uri : {"file:///missing.png", "file:///folder.html"}) {
    TTraceCapture Capture;
    const TResourceResponse Response =
        ServeResourceRequest(Uri, Store, Folder.string(), [&](const std::string& L) { Memo.push_back(L); });
    // A 404 has the reason "Not Found", no header and an empty body, and the trace names the
    // decoded path from FileUrlToPath.
    EXPECT_EQ(Response.Status, 404) << Uri;
    EXPECT_EQ(Response.Reason, "Not Found");
    EXPECT_TRUE(Response.Headers.empty());
    EXPECT_TRUE(Response.Body().empty());
    EXPECT_EQ(Capture.Lines().back(), "ERROR: File not found: " + FileUrlToPath(Uri));
  }
  // The not-found line also reaches the memo; the last one belongs to folder.html.
  EXPECT_EQ(Memo.back(), "ERROR: File not found: /folder.html");
}

TEST_F(ResourceServingTest, FilesThatCannotBeReadAndBadAddressesAnswer500) {
  // A pipe exists but is no file to read (even for root, which permissions would not stop).
  ASSERT_EQ(::mkfifo((Folder / "pipe.html").c_str(), 0600), 0);
  // A fifo, a device outside the folder, and addresses that FileUrlToPath rejects all answer 500.
  // Each is still handled, with no header and no body.
  for (const char* Uri : {"file:///pipe.html", "file:///dev/zero", "file:///bad%zz.html",
                          "file:///nul%00.html"}) {
    TTraceCapture Capture;
    const TResourceResponse Response = Serve(Uri);
    EXPECT_TRUE(Response.Handled) << Uri;
    EXPECT_EQ(Response.Status, 500) << Uri;
    EXPECT_EQ(Response.Reason, "Internal Server Error") << Uri;
    EXPECT_TRUE(Response.Headers.empty()) << Uri;
    EXPECT_TRUE(Response.Body().empty()) << Uri;
    EXPECT_TRUE(Capture.Lines().back().starts_with("ERROR: Failed to ")) << Capture.Lines().back();
  }
}

TEST_F(ResourceServingTest, LargeDiskMediaIsAnsweredWithoutReadingIt) {
  // A 400 MB video beside the program (sparse, so the test writes almost nothing).
  constexpr uint64_t Size = 400ull * 1024 * 1024;
  {
    std::ofstream Out(Folder / "film.mp4", std::ios::binary);
    // Seeking to Size - 4 and writing four bytes makes the logical size exactly Size while almost
    // nothing is stored.
    Out.seekp(static_cast<std::streamoff>(Size - 4));
    Out.write("tail", 4);
    ASSERT_TRUE(Out.good());
  }
  // The counter spans both the serve and the range read, so reading the whole file would add about
  // 400 MiB and break the limit.
  const uint64_t Before = BytesReadSoFar();
  const TResourceResponse Response = Serve("file:///film.mp4");
  ASSERT_EQ(Response.Status, 200);
  ASSERT_TRUE(Response.DiskBody());
  // The size is reported without any read, so a transport can answer ranges from it.
  EXPECT_EQ(Response.DiskBody()->Size, Size);
  EXPECT_EQ(Response.ContentType, "video/mp4");

  // A transport answering "Range: bytes=-1024" reads those 1024 bytes and no others.
  const TOpenedFile Opened = OpenRegularFile(Response.DiskBody()->Path);
  ASSERT_TRUE(Opened);
  TBytes Range(1024);
  std::string Failure;
  // The offset is 419430400 - 1024 = 419429376, which makes the last four bytes of the buffer the
  // written "tail".
  ASSERT_TRUE(ReadRange(Opened.Handle.Get(), Size - 1024, Range, Failure)) << Failure;
  EXPECT_EQ(Str(std::span<const uint8_t>(Range).last(4)), "tail");
  const uint64_t Read = BytesReadSoFar() - Before;
  // The 64 KiB bound leaves room for small reads besides the 1024-byte range.
  EXPECT_LT(Read, 64u * 1024) << "bytes read to answer one range";
}

TEST(ResponseDiagnosticsTest, MemoLinesOfAReceivedResponse) {
  // Lists a header, the last path segment as the file name, the status, the full address and a
  // closing empty line.
  EXPECT_THAT(ResponseReceivedMemoLines("file:///css/site.css", 404),
              ElementsAre("--- Resource Request ---", "File: site.css", "Status: 404",
                          "URI: file:///css/site.css", ""));
}

} // namespace
} // namespace Lanternfold
