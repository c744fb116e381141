// readTag, parseTag and the --parse JSON line through the shared library:
// over the fixtures and a tag with every kind of frame, the records equal
// id3sift-batch --parse -f jsonl, and bytes and files read the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/process_runner.h"
#include "id3sift/id3sift.h"
#include "tag/test_tags.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace id3sift::tag::testing;

const fs::path kSource = ID3SIFT_SOURCE_DIR;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The batch's --parse -f jsonl over `names`, run in `directory`.
std::string batchParse(const fs::path& directory, const std::vector<std::string>& names) {
  std::vector<std::string> argv = {"id3sift-batch", "-j1", "--parse", "-f", "jsonl"};
  argv.insert(argv.end(), names.begin(), names.end());
  id3sift::testing::RunOptions options;
  options.workingDirectory = directory.string();
  const auto run = id3sift::testing::runProcess(ID3SIFT_BATCH_BINARY, argv, options);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST(TagApi, FixturesReadAsTheBatchParsesThem) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSource / "tests/fixtures"))
    if (entry.path().extension() == ".mp3")
      names.push_back("tests/fixtures/" + entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  std::string lines;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const id3sift::Tag tag = id3sift::readTag(kSource / name);
    EXPECT_FALSE(tag.version().empty());
    EXPECT_FALSE(tag.frames().empty());
    EXPECT_EQ(id3sift::parseTag(readFile(kSource / name)), tag);
    lines += id3sift::formatJsonLine(name, tag);
  }
  EXPECT_EQ(lines, batchParse(kSource, names));
}

TEST(TagApi, EveryKindOfFrame) {
  // A 2.3 tag: a text frame, a user text, a URL, a picture, a private frame,
  // a value that is not UTF-8 in its encoding, then audio and ID3v1.1.
  const std::string body =
      frame23("TIT2", "\x03Song"s) + frame23("TXXX", "\x03mood\0calm"s) +
      frame23("WXXX", "\x00home\0https://example.org"s) +
      frame23("APIC", "\x00image/png\0\x03\x00"s + std::string(300, 'p')) +
      frame23("PRIV", "owner\0data"s) + frame23("TPE1", "\x03\xff\xfe"s);
  std::string v1 = "TAG"s + "Old Title" + std::string(21, '\0') + "Old Artist" +
                   std::string(20, '\0') + std::string(30, '\0') + "1999" +
                   std::string(28, '\0') + '\0' + '\x07' + '\x11';
  const std::string bytes = tag(3, body) + audio() + v1;
  ASSERT_EQ(v1.size(), 128u);

  const id3sift::Tag tag = id3sift::parseTag(bytes);
  EXPECT_EQ(tag.version(), "2.3.0");
  ASSERT_EQ(tag.frames().size(), 6u);
  using Kind = id3sift::Tag::Frame::Kind;
  EXPECT_EQ(tag.frames()[0].key, "TIT2");
  EXPECT_EQ(tag.frames()[0].values, (std::vector<id3sift::Tag::Value>{{"Song", false}}));
  EXPECT_EQ(tag.frames()[1].key, "TXXX:mood");
  EXPECT_EQ(tag.frames()[2].kind, Kind::Url);
  EXPECT_EQ(tag.frames()[2].url.text, "https://example.org");
  EXPECT_EQ(tag.frames()[3].kind, Kind::Picture);
  EXPECT_EQ(tag.frames()[3].mime, "image/png");
  EXPECT_EQ(tag.frames()[3].pictureType, 3);
  EXPECT_EQ(tag.frames()[3].size, 300u);
  EXPECT_EQ(tag.frames()[4].kind, Kind::Other);
  EXPECT_EQ(tag.frames()[4].size, 10u);
  EXPECT_EQ(tag.frames()[5].values, (std::vector<id3sift::Tag::Value>{{"\xff\xfe", true}}));
  ASSERT_TRUE(tag.v1());
  EXPECT_EQ(tag.v1()->title, "Old Title");
  EXPECT_EQ(tag.v1()->track, 7);
  EXPECT_EQ(tag.v1()->genre, 17);
  // The audio after the tag: four frames of 417 bytes at 128 kbit/s, the
  // ID3v1 tag not counted.
  ASSERT_TRUE(tag.audio());
  const id3sift::AudioProperties& sound = *tag.audio();
  EXPECT_EQ(sound.version(), 1.0);
  EXPECT_EQ(sound.layer(), 3);
  EXPECT_EQ(sound.mode(), id3sift::AudioProperties::Mode::Stereo);
  EXPECT_EQ(sound.modeName(), "stereo");
  EXPECT_EQ(sound.channels(), 2);
  EXPECT_EQ(sound.sampleRate(), 44100);
  EXPECT_EQ(sound.bitrate(), 128000);
  EXPECT_EQ(sound.bitrateMode(), id3sift::AudioProperties::BitrateMode::Unknown);
  EXPECT_EQ(sound.bitrateModeName(), "unknown");
  EXPECT_EQ(sound.length(), 4 * 417 * 8 / 128000.0);
  EXPECT_EQ(sound.encoderInfo(), "");
  EXPECT_FALSE(sound.trackGain() || sound.trackPeak() || sound.albumGain());
  EXPECT_FALSE(sound.sketchy());
  EXPECT_FALSE(sound.encoderDelay() || sound.encoderPadding() || sound.frames());
  EXPECT_EQ(sound.header(), id3sift::AudioProperties::Header::None);
  EXPECT_EQ(sound.headerName(), "none");
  EXPECT_EQ(id3sift::AudioProperties(sound), sound);
  EXPECT_NE(sound, id3sift::AudioProperties{});
  EXPECT_EQ(id3sift::AudioProperties{}.sampleRate(), 0);

  // The file reads the same, and its line is the batch's.
  const fs::path dir = fs::temp_directory_path() / ("id3sift-tag-api-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "kinds.mp3", std::ios::binary) << bytes;
  EXPECT_EQ(id3sift::readTag(dir / "kinds.mp3"), tag);
  EXPECT_EQ(id3sift::formatJsonLine("kinds.mp3", tag), batchParse(dir, {"kinds.mp3"}));
  fs::remove_all(dir);

  // No tag at all is no error: a Tag with the audio alone; bytes that hold
  // no audio either give an empty Tag with the damage that says so.
  const id3sift::Tag untagged = id3sift::parseTag(audio());
  EXPECT_TRUE(untagged.version().empty() && untagged.frames().empty() && !untagged.v1() &&
              untagged.damage().empty() && untagged.audio());
  const id3sift::Tag none = id3sift::parseTag("no audio");
  EXPECT_EQ(none.damage(), (std::vector<id3sift::Tag::Damage>{{0, "no-audio"}}));
  EXPECT_FALSE(none.audio());
  EXPECT_EQ(id3sift::formatJsonLine("x.mp3", none),
            "{\"path\":\"x.mp3\",\"frames\":{},\"damage\":[{\"at\":0,\"what\":\"no-audio\"}]}\n");
  EXPECT_EQ(tag.frame("TXXX:mood"), &tag.frames()[1]);
  EXPECT_EQ(tag.frame("TALB"), nullptr);
  // The TPE1 value that is not UTF-8.
  ASSERT_EQ(tag.damage().size(), 1u);
  EXPECT_EQ(tag.damage()[0].what, "undecodable");
}

// What the reader met that a well-formed tag does not have: the tag's size
// runs past the end, a frame after its first of the same key. The damage
// is part of the value and of its line, as id3sift-batch prints it.
TEST(TagApi, DamageIsCarriedWithItsPlaceAndCode) {
  const std::string whole =
      tag(3, frame23("TPE1", "\x00"s + "First") + frame23("TPE1", "\x00"s + "Second"));
  const std::string cut = whole.substr(0, whole.size() - 3);
  const id3sift::Tag damaged = id3sift::parseTag(cut);
  std::vector<std::string> codes;
  for (const id3sift::Tag::Damage& damage : damaged.damage()) codes.push_back(damage.what);
  EXPECT_EQ(codes, (std::vector<std::string>{"tag-past-end", "frame-past-tag", "merged-duplicates", "no-audio"}))
      << id3sift::formatJsonLine("cut.mp3", damaged);
  EXPECT_EQ(damaged.damage().front().at, 0u);
  const id3sift::Tag merged = id3sift::parseTag(whole);
  ASSERT_NE(merged.frame("TPE1"), nullptr);
  EXPECT_EQ(merged.frame("TPE1")->values,
            (std::vector<id3sift::Tag::Value>{{"First", false}, {"Second", false}}));
  EXPECT_NE(merged, damaged);
  const id3sift::Tag copy = damaged;
  EXPECT_EQ(copy, damaged);
  EXPECT_NE(id3sift::formatJsonLine("cut.mp3", damaged).find("\"damage\":[{\"at\":0,\"what\":\"tag-past-end\"}"),
            std::string::npos);
  static_assert(sizeof(id3sift::Tag) == sizeof(std::shared_ptr<int>));
}

}  // namespace
