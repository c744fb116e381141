// The public scan and scanFile, through the shared library: byte strings
// and files give the same tags, and every file that cannot be scanned is an
// Error with id3sift's reason and the errno.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "id3sift/id3sift.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(ID3SIFT_SOURCE_DIR) / "tests" / "fixtures";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> fixtureFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kFixtures))
    if (entry.path().extension() == ".mp3") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "id3sift-lib-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The reason and errno of the Error that reading `path` throws, by the
// scan or by the tag reader.
enum class Reader { Scan, Tag };

std::pair<std::string, int> failureOf(const std::string& path, Reader reader = Reader::Scan) {
  try {
    if (reader == Reader::Scan) {
      id3sift::scanFile(path);
    } else {
      id3sift::readTag(path);
    }
  } catch (const id3sift::Error& error) {
    EXPECT_EQ(error.path(), path);
    return {error.what(), error.errorNumber()};
  }
  return {"no error", 0};
}

TEST(ScanApi, BytesAndFilesGiveTheSameTags) {
  const auto files = fixtureFiles();
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string bytes = readFile(file);
    const id3sift::Tags tags = id3sift::scanFile(file);
    EXPECT_EQ(id3sift::scan(bytes), tags);
    EXPECT_EQ(id3sift::scanFile(file.string()), tags);
    EXPECT_EQ(id3sift::scanFile(file.c_str()), tags);
    // Only the first 16384 bytes count.
    EXPECT_EQ(id3sift::scan(bytes + std::string(20000, 'T')), tags);
  }
}

TEST(ScanApi, TagsHoldTheReportedTexts) {
  // The typical ffmpeg tag, as its .expected reports it.
  const id3sift::Tags tags = id3sift::scanFile(kFixtures / "ffmpeg-v24.mp3");
  EXPECT_EQ(tags.TDRC, "2019");
  EXPECT_EQ(tags.TYER, "noDate");
  EXPECT_EQ(tags.TALB, "Best Of");
  EXPECT_EQ(tags.TIT2, "My Song");
  EXPECT_EQ(tags.TPE1, "The Band");
  EXPECT_EQ(tags.TSSE, "Lavf59.27.100");
  EXPECT_EQ(tags.APIC, "noAPIC");
  ASSERT_EQ(tags.userTexts.size(), 2u);
  EXPECT_EQ(tags.userTexts[0].slot, 1);
  EXPECT_EQ(tags.userTexts[0].text, "Comment = hello world");
  EXPECT_EQ(tags.userTexts[1].slot, 2);
  EXPECT_EQ(tags.userTextCount, 2);

  // An empty input reads as 16384 bytes 0xFF: every placeholder, no date,
  // no user text. A short input equals its padded form.
  const id3sift::Tags none = id3sift::scan("");
  EXPECT_FALSE(none.TDRC);
  EXPECT_EQ(none.TYER, "noDate");
  EXPECT_EQ(none.TPE1, "noArtist");
  EXPECT_EQ(none.APIC, "noAPIC");
  EXPECT_TRUE(none.userTexts.empty());
  EXPECT_EQ(none.userTextCount, 0);
  const std::string shortTag("ID3\4\0\0TPE1\0\0\0\5\0\0\3Someone", 24);
  EXPECT_EQ(id3sift::scan(shortTag), id3sift::scan(shortTag + std::string(16384, '\xff')));
  EXPECT_EQ(id3sift::scan(shortTag).TPE1, "Someone");
}

TEST(ScanApi, FilesThatCannotBeReadAreErrors) {
  ScratchDir dir;
  // An unreadable file: root reads every file, so that case runs in a child
  // that gave up root first (and may enter the directory, so that only the
  // file's mode stops it).
  fs::permissions(dir.path(),
                 fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string locked = (dir.path() / "locked.mp3").string();
  std::ofstream(locked) << "TALB";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::string real = (kFixtures / "ffmpeg-v24.mp3").string();
  const std::string open = "Unable to open file";
  const std::string read = "Unable to read file";
  struct Case {
    std::string path;
    std::string reason;
    int error;
  };
  const Case cases[] = {
      {(dir.path() / "missing.mp3").string(), open, ENOENT},
      {dir.path().string(), open, EISDIR},
      {"", open, ENOENT},
      // The name up to the NUL is a file that exists: it must not be read.
      {real + std::string(1, '\0') + "x", open, EINVAL},
  };
  // A read error part-way (this file's first page is never mapped; the tag
  // reader, which goes by its size of 0, reads none of it).
  EXPECT_EQ(failureOf("/proc/self/mem"), std::make_pair(read, EIO));
  for (const Reader reader : {Reader::Scan, Reader::Tag}) {
    SCOPED_TRACE(reader == Reader::Scan ? "scanFile" : "readTag");
    for (const Case& c : cases)
      EXPECT_EQ(failureOf(c.path, reader), std::make_pair(c.reason, c.error)) << c.path;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
      const auto [reason, error] = failureOf(locked, reader);
      ::_exit(reason == open ? error : 101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EACCES);
  }
}

TEST(ScanApi, ErrorIsARuntimeErrorThatCopiesItsFacts) {
  try {
    id3sift::scanFile("/nonexistent/x.mp3");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    const auto* ours = dynamic_cast<const id3sift::Error*>(&error);
    ASSERT_NE(ours, nullptr);
    const id3sift::Error copy = *ours;
    EXPECT_STREQ(copy.what(), "Unable to open file");
    EXPECT_EQ(copy.path(), "/nonexistent/x.mp3");
    EXPECT_EQ(copy.errorNumber(), ENOENT);
  }
  static_assert(std::is_nothrow_copy_constructible_v<id3sift::Error>);
}

TEST(ScanApi, CallsOnManyThreadsShareNothing) {
  const auto files = fixtureFiles();
  std::vector<id3sift::Tags> expected;
  for (const fs::path& file : files) expected.push_back(id3sift::scanFile(file));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t k = 0; k < files.size(); ++k)
          if (id3sift::scanFile(files[k]) != expected[k]) ++mismatches[t];
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST(ScanApi, VersionIsTheLibrarysOwn) {
  EXPECT_EQ(id3sift::version(), ID3SIFT_PROJECT_VERSION);
  EXPECT_EQ(id3sift::version(), ID3SIFT_VERSION_STRING);
  EXPECT_EQ(std::to_string(ID3SIFT_VERSION_MAJOR) + "." + std::to_string(ID3SIFT_VERSION_MINOR) + "." +
                std::to_string(ID3SIFT_VERSION_PATCH),
            ID3SIFT_VERSION_STRING);
  static_assert(ID3SIFT_VERSION_AT_LEAST(2, 0, 0) && ID3SIFT_VERSION_AT_LEAST(1, 99, 99));
  static_assert(!ID3SIFT_VERSION_AT_LEAST(ID3SIFT_VERSION_MAJOR, ID3SIFT_VERSION_MINOR + 1, 0));
}

}  // namespace
