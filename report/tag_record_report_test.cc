/*
 * Reads small tags built in memory with tag::readTagBytes and compares both outputs with their
 * full texts, so the reader and the printers are tested together. One sample file holds the frame
 * kinds and awkward values, and goes through the JSON and the listing, which shows where the two
 * differ. Shorter files cover a lone tag, lone audio, an ID3v1 tag without a track and no bytes at
 * all. A change in how the reader builds keys, sizes or offsets will also show up here.
 */
#include "report/tag_record_report.h"

#include <gtest/gtest.h>

#include "tag/tag_reader.h"
#include "tag/test_tags.h"

namespace id3sift::report {

using io::StringOutput;

namespace {

using namespace tag::testing;

// A tag with one frame of each kind, and an ID3v1.1 tag after the audio.
std::string sampleFile() {
  // Must be 128 bytes: 3 for TAG, three fields of 30, 4 for the year, 30 for the comment and 1 for
  // the genre.
  std::string v1 = "TAG" + "Old title"s + std::string(21, '\0') + std::string(30, '\0') +
                   std::string(30, '\0') + "2001" + "c" + std::string(29, '\0') + "\x0C";
  // Offset 126 is the last comment byte. With a zero before it, it holds the track, which makes
  // the tag ID3v1.1.
  v1[97 + 29] = 5;
  // The literals are split after \x03 because the C or F that follows would be read as another hex
  // digit. The s suffix keeps the embedded zeros. In TALB, 0xFF is not valid UTF-8, so that value
  // stays raw. The two PRIV frames differ in their data, one of them with a line feed, to give one
  // key that can be printed and one that must be encoded.
  return tag::testing::tag(4, frame24("TIT2", "\x03" "Caf\xC3\xA9\0"s) + frame24("TPE1", "\0A\0B"s) +
                    frame24("COMM", "\0engnote\0a\tb"s) + frame24("WOAR", "http://a.example/"s) +
                    frame24("TALB", "\x03\xFF"s) + frame24("TXXX", "\0base64:\0base64:x"s) +
                    frame24("APIC", "\0image/png\0\x03" "Front\0"s + std::string(300, '\x89')) +
                    frame24("PRIV", "owner\0\nx"s) + frame24("PRIV", "owner\0y"s) +
                    frame24("AENC", "abc"s, 0x04) +
                    frame24("TCON", "\0\x1B[2J"s) + std::string(20, '\0')) +
         tag::testing::audio() + v1;
}

// Damage is at 90, where TALB starts: 10 bytes of tag header, then frames of 17, 14, 22 and 27
// bytes, each with its own 10-byte header. The picture's size counts its 300 image bytes, not the
// fields before them.
TEST(PrintTagRecordJson, EachKindOfFrame) {
  StringOutput out;
  printTagRecordJson("d/x.mp3", tag::readTagBytes(sampleFile()), out);
  EXPECT_EQ(out.text(),
            R"({"path":"d/x.mp3","version":"2.4.0","frames":{"TIT2":["Caf)" "\xC3\xA9" R"("],)"
            R"("TPE1":["A","B"],"COMM:note:eng":["a\tb"],"WOAR:http://a.example/":"http://a.example/",)"
            R"("TALB":["base64:/w=="],"TXXX:base64:":["base64:YmFzZTY0Ong="],)"
            R"("APIC:Front":{"mime":"image/png","type":3,"description":"Front","size":300},)"
            R"("PRIV:owner:\nx":{"size":8},"PRIV:owner:y":{"size":7},"AENC":{"size":2,"encrypted":true},"TCON":["\u001b[2J"]},)"
            R"("damage":[{"at":90,"what":"undecodable"}],)"
            R"("audio":{"version":1,"layer":3,"mode":"stereo","channels":2,"sample_rate":44100,)"
            R"("bitrate":128000,"bitrate_mode":"unknown","length":0.10425,"encoder_info":"",)"
            R"("encoder_settings":"","sketchy":false,"header":"none"},)"
            R"("v1":{"title":"Old title","artist":"","album":"","year":"2001","comment":"c",)"
            R"("track":5,"genre":12}})" "\n");
}

// Without ID3v2 the version is absent but "frames" stays, empty.
TEST(PrintTagRecordJson, NoTagAtAll) {
  StringOutput out;
  printTagRecordJson("a.mp3", tag::readTagBytes(tag::testing::audio()), out);
  EXPECT_EQ(out.text(),
            R"({"path":"a.mp3","frames":{},)"
            R"("audio":{"version":1,"layer":3,"mode":"stereo","channels":2,"sample_rate":44100,)"
            R"("bitrate":128000,"bitrate_mode":"unknown","length":0.10425,"encoder_info":"",)"
            R"("encoder_settings":"","sketchy":false,"header":"none"}})"
            "\n");
  // A tag with nothing after it: the audio member is missing, and the damage points to offset 10,
  // just past the header.
  StringOutput tagOnly;
  printTagRecordJson("t.mp3", tag::readTagBytes(tag::testing::tag(3, "")), tagOnly);
  EXPECT_EQ(tagOnly.text(),
            R"({"path":"t.mp3","version":"2.3.0","frames":{},"damage":[{"at":10,"what":"no-audio"}]})"
            "\n");
}

TEST(PrintTagRecordReport, ALineForEachValue) {
  // The escape byte in TCON must come out as ^[, while the tab in COMM stays a tab.
  StringOutput out(true);  // a terminal: carets
  printTagRecordReport("d/x.mp3", tag::readTagBytes(sampleFile()), out);
  EXPECT_EQ(out.text(),
            "Tags of d/x.mp3: ID3v2.4.0, ID3v1.1\n"
            "TIT2 = Caf\xC3\xA9\n"
            "TPE1 = A\n"
            "TPE1 = B\n"
            "COMM:note:eng = a\tb\n"
            "WOAR:http://a.example/ = http://a.example/\n"
            "TALB = base64:/w==\n"
            "TXXX:base64: = base64:x\n"
            "APIC:Front = image/png, type 3, 300 bytes\n"
            "base64:UFJJVjpvd25lcjoKeA== = 8 bytes\n"  // a control byte in the key
            "PRIV:owner:y = 7 bytes\n"
            "AENC = 2 bytes, encrypted\n"
            "TCON = ^[[2J\n"
            "damage at 90: undecodable\n"
            "audio = MPEG-1 layer III, 44100 Hz, stereo, 128000 bps, 0.104 s\n"
            "audio header = none\n"
            "ID3v1 title = Old title\n"
            "ID3v1 year = 2001\n"
            "ID3v1 comment = c\n"
            "ID3v1 track = 5\n"
            "ID3v1 genre = 12\n"
            "\n");
}

TEST(PrintTagRecordReport, Headings) {
  // Returns the whole listing, not just its first line, so the audio, damage and closing empty
  // line are compared too.
  const auto heading = [](const std::string& file) {
    StringOutput out;
    printTagRecordReport("p", tag::readTagBytes(file), out);
    return out.text();
  };
  const std::string audio =
      "audio = MPEG-1 layer III, 44100 Hz, stereo, 128000 bps, 0.104 s\n"
      "audio header = none\n";
  EXPECT_EQ(heading(tag::testing::audio()), "Tags of p: none\n" + audio + "\n");
  EXPECT_EQ(heading(tag::testing::tag(3, "") + tag::testing::audio()),
            "Tags of p: ID3v2.3.0\n" + audio + "\n");
  // Again 128 bytes: 3 + 124 + 1. The fields of spaces read as empty and print nothing, the byte
  // before the last comment byte is not zero, so there is no track, and genre 255 gets no line.
  EXPECT_EQ(heading(tag::testing::audio() + "TAG" + std::string(124, ' ') + "\xFF"),
            "Tags of p: ID3v1\n" + audio + "\n");
  // An empty file still gets a heading and a damage line, but no audio lines.
  EXPECT_EQ(heading(""), "Tags of p: none\ndamage at 0: no-audio\n\n");
}

}  // namespace
}  // namespace id3sift::report
