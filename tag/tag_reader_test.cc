/*
 * Feeds byte strings built as whole files to readTag and compares the record it fills with what
 * the tag format and the reader's limits call for. The table tests flatten a record with
 * describe() into one line, so a case is little more than an input and a string. Other tests use
 * inputs that split, count, log or refuse reads, to check which bytes are asked for and how an
 * error comes back. The last ones push frame count, output size and value count to their limits
 * and look at the record's fields directly. The tests share no state, only the helpers at the top.
 */
#include "tag/tag_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "audio/first_frame.h"
#include "tag/frame_ids.h"
#include "tag/output_cost.h"
#include "tag/test_tags.h"

namespace id3sift::tag {
namespace {

using namespace testing;

std::string shown(const Value& value) { return keyText(value); }

// A record in one line: "2.4.0 KEY=[v|v] KEY={...} !damage@offset v1{...}".
// The audio is ReadTag.Audio's concern: the no-audio code of the many
// inputs here that hold a tag alone is left out.
std::string describe(const TagRecord& record) {
  // "none" stands for a missing ID3v2 tag alone. The parts below are still appended, so a file
  // with just an ID3v1 tag reads "none v1{...}".
  std::string out = record.hasV2 ? "2." + std::to_string(record.major) + "." +
                                       std::to_string(record.revision)
                                 : "none";
  // Frames come in the record's order, which the expected strings rely on: a merged frame stays at
  // the place of the first one with its key.
  for (const Frame& frame : record.frames) {
    out += " " + frame.key + "=";
    switch (frame.kind) {
      case FrameKind::Text: {
        out += "[";
        // The bar stands between values, so [a||b|] is four values: a, an empty one, b and another
        // empty one. A single empty value prints as [], just as an empty list would.
        for (std::size_t i = 0; i < frame.values.size(); ++i) {
          if (i > 0) out += "|";
          out += shown(frame.values[i]);
        }
        out += "]";
        break;
      }
      case FrameKind::Url: out += shown(frame.url); break;
      // The size is that of the picture bytes, not of the frame's data. The description is shown
      // beside the key because the two can differ: a key may have gained spaces to be unique, as
      // in "APIC:d ={image/png,4,d ,1}".
      case FrameKind::Picture:
        out += "{" + frame.mime + "," + std::to_string(frame.pictureType) + "," +
               shown(frame.description) + "," + std::to_string(frame.size) + "}";
        break;
      // The size leaves out the flagged bytes before the data: the encrypted "\x80secret" has 7
      // bytes, the first one the encryption method, and shows as {6,encrypted}.
      case FrameKind::Other:
        out += "{" + std::to_string(frame.size) +
               (frame.unread == Unread::Encrypted    ? ",encrypted"
                : frame.unread == Unread::Unreadable ? ",unreadable"
                                                     : "") +
               "}";
        break;
    }
  }
  // Damage is listed in the order it was recorded, with the offset in the file where the frame's
  // header starts. The first frame is at 10, after the tag header; when it is a TIT2 of 2 data
  // bytes it takes 12 bytes and the next is at 22.
  for (const Damage& damage : record.damage)
    if (damage.what != DamageCode::NoAudio)
      out += " !" + std::string(damageName(damage.what)) + "@" + std::to_string(damage.at);
  // Genre and track are printed as numbers: the genre byte 0x11 written by v1Tag comes out as 17,
  // and track 0 means the tag gave none.
  if (record.v1) {
    const Id3v1& v1 = *record.v1;
    out += " v1{" + v1.title + "," + v1.artist + "," + v1.album + "," + v1.year + "," +
           v1.comment + "," + std::to_string(v1.track) + "," + std::to_string(v1.genre) + "}";
  }
  return out;
}

// Makes the zlib data of a compressed frame. compress() takes the buffer's room in `size` and
// leaves the length it used there.
std::string compressed(std::string_view data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(data.data()), data.size());
  // compressBound is an upper bound, so the unused end has to go. Left in, it would add zero bytes
  // to the frame and change the sizes that unreadable frames show, such as the 13 of TCON: "siz"
  // and 10 bytes of zlib data.
  out.resize(size);
  return out;
}

// Builds the fixed 128 bytes of an ID3v1 tag: 3 for "TAG", 30 each for title, artist and album, 4
// for the year, 30 for the comment and 1 for the genre. A title must have at most 30 bytes, since
// 30 - title.size() is unsigned and would wrap. The artist is padded with spaces and the title
// with zeros, so both kinds of padding are tried.
std::string v1Tag(std::string_view title, std::string comment, int track) {
  std::string t = "TAG" + std::string(title) + std::string(30 - title.size(), '\0');
  t += "Artist" + std::string(24, ' ');
  t += std::string(30, '\0') + "1999";
  // Zero padding comes first because ID3v1.1 marks a track number by a zero at byte 28 of the
  // comment and the number at byte 29. A comment meant to carry a track must therefore fit in 28
  // bytes; with track 0 the tag stays plain ID3v1.
  comment.resize(30, '\0');
  if (track > 0) comment[29] = static_cast<char>(track);
  return t + comment + "\x11";
}

TEST(ReadTag, EachRule) {
  // With its encoding byte this text makes a frame of 201 bytes, where the two size readings part.
  // Plain, 201 is the byte C9, which reads as 73 once the high bit is dropped; syncsafe, it is 01
  // 49, which reads as 329 when taken as plain.
  const std::string x200(200, 'x');
  // This one gives 256 bytes, whose plain size 00 00 01 00 has no high bit set and so passes for a
  // syncsafe 128. The bytes alone cannot tell the two apart; walking the headers that follow must.
  const std::string x255(255, 'x');
  struct Case {
    const char* rule;
    // The s suffix keeps zero bytes: "\0A"s is an encoding byte and a letter, while a bare "\0A"
    // ends at its first byte and is empty. Literals are split where an escape would swallow the
    // next character, as in "\xFF\xFE" "a", because a is a hex digit too.
    std::string file;
    std::string record;
  };
  // To check or add an expected offset, sum the sizes before it: 10 for the tag header, then 10
  // and the data for each 2.3 or 2.4 frame. In the case of merged text values TIT2 takes 14 bytes
  // and TPE1 12, so the second TIT2 stands at 10 + 14 + 12 = 36. A merge is reported there, at the
  // later frame, and not at the one it went into.
  const Case cases[] = {
      {"no tag", audio(), "none"},
      {"2.3: plain frame sizes", tag(3, frame23("TIT2", "\0"s + x200) + frame23("TPE1", "\0A"s)) + audio(),
       "2.3.0 TIT2=[" + x200 + "] TPE1=[A]"},
      {"2.4: syncsafe frame sizes", tag(4, frame24("TIT2", "\0"s + x200) + frame24("TPE1", "\0A"s)),
       "2.4.0 TIT2=[" + x200 + "] TPE1=[A]"},
      {"2.4 with plain sizes, a byte not syncsafe",
       tag(4, frame24Plain("TIT2", "\0"s + x200) + frame24Plain("TPE1", "\0A"s)),
       "2.4.0 TIT2=[" + x200 + "] TPE1=[A] !plain-sizes@10"},
      {"2.4 with plain sizes that read as syncsafe too",
       tag(4, frame24Plain("TIT2", "\0"s + x255) + frame24Plain("TPE1", "\0A"s)),
       "2.4.0 TIT2=[" + x255 + "] TPE1=[A] !plain-sizes@10"},
      {"2.4: a syncsafe size that also lands somewhere as plain stays syncsafe",
       tag(4, frame24("TXXX", "\0d\0"s + std::string(125, 'x') + "TPE1" + std::string(120, 'y')) +
                  std::string(200, '\0')),
       "2.4.0 TXXX:d=[" + std::string(125, 'x') + "TPE1" + std::string(120, 'y') + "]"},
      {"2.3: tag-wide unsynchronisation",
       tag(3, "TIT2\0\0\0\x04\0\0\0\xFF\0\xE9\xFF\0"s + frame23("TPE1", "\0A"s), 0x80),
       "2.3.0 TIT2=[\xC3\xBF\xC3\xA9\xC3\xBF] TPE1=[A]"},
      {"2.2: tag-wide unsynchronisation", tag(2, "TT2\0\0\x03\0\xFF\0\x41"s, 0x80),
       "2.2.0 TIT2=[\xC3\xBF" "A]"},
      {"2.4: per-frame unsynchronisation",
       tag(4, frame24("TIT2", "\0a\xFF\0b"s, 0x02) + frame24("TPE1", "\0\xFF\0"s)),
       "2.4.0 TIT2=[a\xC3\xBF" "b] TPE1=[\xC3\xBF]"},
      {"2.4: the header's unsynchronisation flag covers every frame",
       tag(4, frame24("TIT2", "\0a\xFF\0b"s), 0x80), "2.4.0 TIT2=[a\xC3\xBF" "b]"},
      {"2.3: zlib compression",
       tag(3, frame23("TIT2", plain(6) + compressed("\0Hello"s), 0x80) + frame23("TPE1", "\0A"s)),
       "2.3.0 TIT2=[Hello] TPE1=[A]"},
      {"2.4: compression with a data length indicator",
       tag(4, frame24("TALB", syncsafe(4) + compressed("\0Alb"s), 0x09)), "2.4.0 TALB=[Alb]"},
      {"2.4: compression flagged without its data length indicator, which is there",
       tag(4, frame24("TALB", syncsafe(4) + compressed("\0Alb"s), 0x08) +
                  frame24("TIT2", "size"s + compressed("\0T"s), 0x08) +
                  frame24("TPE1", compressed("\0P"s), 0x08) +
                  frame24("TCON", "siz"s + compressed("\0C"s), 0x08)),
       "2.4.0 TALB=[Alb] TIT2=[T] TPE1=[P] TCON={13,unreadable} !bad-compression@80"},
      {"2.4: a data length indicator alone",
       tag(4, frame24("TIT2", syncsafe(3) + "\0ab"s, 0x01) + frame24("PRIV", syncsafe(9) + "abc"s, 0x01)),
       "2.4.0 TIT2=[ab] PRIV:abc:={3}"},
      {"2.4: flagged bytes before the data cut short leave no data",
       tag(4, frame24("MCDI", "\0"s, 0x01) + frame24("TIT2", "\0a"s, 0x01) +
                  frame24("TPE1", "\0A"s)),
       "2.4.0 MCDI={0} TPE1=[A]"},
      {"2.4: a grouping byte", tag(4, frame24("TIT2", "\x07\0ab"s, 0x40)), "2.4.0 TIT2=[ab]"},
      {"2.3: a grouping byte", tag(3, frame23("TIT2", "\x07\0ab"s, 0x20)), "2.3.0 TIT2=[ab]"},
      {"broken compressed data", tag(3, frame23("TIT2", plain(6) + "nozlib"s, 0x80)),
       "2.3.0 TIT2={6,unreadable} !bad-compression@10"},
      {"a declared decompressed size is not trusted: the data decides",
       tag(3, frame23("TIT2", plain(64u << 20) + compressed("\0Hello"s), 0x80) + frame23("TPE1", "\0A"s)),
       "2.3.0 TIT2=[Hello] TPE1=[A]"},
      {"data that inflates past the frame limit is refused",
       tag(3, frame23("TIT2", plain(6) + compressed(std::string(kMaxFrameData + 1, 'x')), 0x80) +
                  frame23("TPE1", "\0A"s)),
       "2.3.0 TIT2={" + std::to_string(compressed(std::string(kMaxFrameData + 1, 'x')).size()) +
           ",unreadable} TPE1=[A] !limit-frame-size@10"},
      {"2.4: an encrypted frame", tag(4, frame24("TIT2", "\x80secret"s, 0x04) + frame24("TPE1", "\0A"s)),
       "2.4.0 TIT2={6,encrypted} TPE1=[A]"},
      {"2.3: the extended header",
       tag(3, plain(6) + "\0\0\0\0\0\0"s + frame23("TIT2", "\0t"s), 0x40), "2.3.0 TIT2=[t]"},
      {"2.3: the extended header with a CRC",
       tag(3, plain(10) + "\x80\0\0\0\0\0\x12\x34\x56\x78"s + frame23("TIT2", "\0t"s), 0x40),
       "2.3.0 TIT2=[t]"},
      {"2.4: the extended header", tag(4, syncsafe(6) + "\x01\0"s + frame24("TIT2", "\0t"s), 0x40),
       "2.4.0 TIT2=[t]"},
      {"2.4: an extended header too short to be one",
       tag(4, syncsafe(2) + "\x01\0"s + frame24("TIT2", "\0t"s), 0x40), "2.4.0 !bad-ext-header@10"},
      {"ISO-8859-1", tag(3, frame23("TIT2", "\0Caf\xE9"s)), "2.3.0 TIT2=[Caf\xC3\xA9]"},
      {"UTF-16, little-endian BOM", tag(3, frame23("TIT2", "\x01\xFF\xFE" "C\0a\0f\0\xE9\0"s)),
       "2.3.0 TIT2=[Caf\xC3\xA9]"},
      {"UTF-16, big-endian BOM", tag(3, frame23("TIT2", "\x01\xFE\xFF\0C\0a\0f\0\xE9\0\0"s)),
       "2.3.0 TIT2=[Caf\xC3\xA9]"},
      {"UTF-16 without a BOM is little-endian", tag(3, frame23("TIT2", "\x01" "a\0b\0"s)),
       "2.3.0 TIT2=[ab]"},
      {"UTF-16: a surrogate pair", tag(3, frame23("TIT2", "\x01\xFF\xFE\x3C\xD8\xB5\xDF"s)),
       "2.3.0 TIT2=[\xF0\x9F\x8E\xB5]"},
      {"UTF-16: an unpaired surrogate", tag(3, frame23("TIT2", "\x01\xFF\xFE\x3C\xD8"s)),
       "2.3.0 TIT2=[base64://482A==] !undecodable@10"},
      {"UTF-16BE", tag(4, frame24("TIT2", "\x02\0C\0a\0f\0\xE9"s)), "2.4.0 TIT2=[Caf\xC3\xA9]"},
      {"UTF-8", tag(4, frame24("TIT2", "\x03" "Caf\xC3\xA9\0"s)), "2.4.0 TIT2=[Caf\xC3\xA9]"},
      {"UTF-8 that is not", tag(4, frame24("TIT2", "\x03" "Caf\xE9"s) + frame24("TPE1", "\0A"s)),
       "2.4.0 TIT2=[base64:Q2Fm6Q==] TPE1=[A] !undecodable@10"},
      {"an unknown encoding", tag(4, frame24("TIT2", "\x09" "abc"s)), "2.4.0 TIT2={4,unreadable} !undecodable@10"},
      {"2.4: several values; one trailing terminator goes, the others end empty values",
       tag(4, frame24("TPE1", "\0a\0\0b\0\0"s) + frame24("TCON", "\x01\xFF\xFEx\0\0\0\xFF\xFEy\0\0\0"s) +
                  frame24("TALB", "\0a\0"s) + frame24("TIT2", "\x03\0"s) + frame24("TOPE", "\x03\0\0"s)),
       "2.4.0 TPE1=[a||b|] TCON=[x|y] TALB=[a] TIT2=[] TOPE=[|]"},
      {"2.3: every trailing terminator goes",
       tag(3, frame23("TPE1", "\0a\0b\0\0"s) + frame23("TALB", "\0\0\0a"s) +
                  frame23("TCON", "\x01\xFF\xFE" "a\0\0\0\0\0"s)),
       "2.3.0 TPE1=[a|b] TALB=[||a] TCON=[a]"},
      {"2.3: a slash is no separator", tag(3, frame23("TPE1", "\0AC/DC"s)), "2.3.0 TPE1=[AC/DC]"},
      {"a BOM in each order, one per value",
       tag(4, frame24("TPE1", "\x01\xFF\xFE" "a\0\0\0\xFE\xFF\0b"s)), "2.4.0 TPE1=[a|b]"},
      {"UTF-16 of odd length: a last zero is half a terminator",
       tag(3, frame23("TIT2", "\x01\xFF\xFE" "a\0\0"s)), "2.3.0 TIT2=[a]"},
      {"UTF-16 of odd length: a last byte that is text is a unit of its own",
       tag(3, frame23("TIT2", "\x01\xFF\xFE" "a\0b"s) + frame23("TPE1", "\x02\0a\x01"s)),
       "2.3.0 TIT2=[ab] TPE1=[a\xC4\x80]"},
      {"a frame with no byte after its encoding gives nothing; an empty text is one empty value",
       tag(3, frame23("TIT2", "") + frame23("TALB", "\0"s) + frame23("TCON", "\x01\xFF\xFE\0\0"s) +
                  frame23("TOPE", "\0\0"s) + frame23("TPE1", "\0A"s)),
       "2.3.0 TCON=[] TOPE=[] TPE1=[A]"},
      {"an empty value field gives nothing, an empty value after a terminator is one",
       tag(4, frame24("TXXX", "\x03" "d\0"s) + frame24("TXXX", "\x03" "e\0\0"s) +
                  frame24("COMM", "\x03" "engd\0"s) + frame24("COMM", "\x03" "enge\0\0"s) +
                  frame24("USLT", "\x03" "engd\0\0"s) + frame24("WXXX", "\x03" "d\0"s) +
                  frame24("WOAR", ""s)),
       "2.4.0 TXXX:e=[] COMM:e:eng=[] USLT:d:eng=[]"},
      {"2.3: the body's trailing terminators go before its fields are read",
       tag(3, frame23("TXXX", "\0d\0\0"s) + frame23("TXXX", "\0e\0v\0"s) + frame23("COMM", "\0engd\0"s)),
       "2.3.0 TXXX:e=[v]"},
      {"zero padding ends the frames",
       tag(3, frame23("TIT2", "\0t"s) + std::string(64, '\0') + frame23("TPE1", "\0A"s)),
       "2.3.0 TIT2=[t]"},
      {"a tag cut short by the end of the file",
       tag(3, frame23("TIT2", "\0t"s) + frame23("TPE1", "\0Artist"s)).substr(0, 35),
       "2.3.0 TIT2=[t] TPE1=[Ar] !tag-past-end@0 !frame-past-tag@22"},
      {"a frame size past the tag keeps what lies in the tag and ends the frames",
       tag(3, frame23("TIT2", "\0t"s) + "TPE1"s + plain(1000) + "\0\0\0Artist"s) + audio(),
       "2.3.0 TIT2=[t] TPE1=[Artist] !frame-past-tag@22"},
      {"a malformed ID past the tag ends the frames",
       tag(3, frame23("TIT2", "\0t"s) + "\xFF\xFE\x01garbage!!"s + frame23("TPE1", "\0A"s)),
       "2.3.0 TIT2=[t] !bad-frame-header@22"},
      {"a malformed ID is skipped by its size",
       tag(3, frame23("TIT2", "\0t"s) + frame23("ti!2", "\0x"s) + frame23("TPE1", "\0A"s)),
       "2.3.0 TIT2=[t] TPE1=[A] !bad-frame-header@22"},
      {"2.2 frames carry their 2.3 names",
       tag(2, frame22("TT2", "\0Title"s) + frame22("TYE", "\0" "1999"s) + frame22("COM", "\0engd\0c"s) +
                  frame22("PIC", "\0JPG\x03" "cover\0"s + std::string(20, '\xFF')) +
                  frame22("ULT", "\0eng\0la la"s) + frame22("TXX", "\0k\0v"s) +
                  frame22("WAR", "http://a"s) + frame22("CRM", "xyz"s)),
       "2.2.0 TIT2=[Title] TYER=[1999] COMM:d:eng=[c] APIC:cover={JPG,3,cover,20} "
       "USLT::eng=[la la] TXXX:k=[v] WOAR:http://a=http://a CRM={3}"},
      {"a compressed 2.2 tag has no readable frames", tag(2, frame22("TT2", "\0Title"s), 0x40),
       "2.2.0 !compressed-tag@0"},
      {"keys by description and language",
       tag(3, frame23("TXXX", "\0desc\0v1\0v2"s) + frame23("WXXX", "\0home\0http://x\0"s) +
                  frame23("COMM", "\0engd\0one\0two"s) +
                  frame23("USLT", "\x01" "deu\xFF\xFE" "d\0\0\0\xFF\xFEl\0\n\0y\0\0\0\xFF\xFEz\0"s) +
                  frame23("WOAR", "http://y\0"s) +
                  frame23("APIC", "\0image/png\0\x04\xE9t\xE9\0"s + std::string(50, '\x89'))),
       "2.3.0 TXXX:desc=[v1|v2] WXXX:home=http://x COMM:d:eng=[one|two] USLT:d:deu=[l\ny] "
       "WOAR:http://y=http://y APIC:\xC3\xA9t\xC3\xA9={image/png,4,\xC3\xA9t\xC3\xA9,50}"},
      {"a description that does not decode goes into the key as base64",
       tag(4, frame24("TXXX", "\x03\xFF\0v"s)), "2.4.0 TXXX:base64:/w===[v]"},
      {"no translation", tag(3, frame23("TCON", "\0(17)"s) + frame23("TYER", "\0" "1999"s) + frame23("TDAT", "\0" "0102"s)),
       "2.3.0 TCON=[(17)] TYER=[1999] TDAT=[0102]"},
      {"equal keys merge at the first one's place: new text values are appended",
       tag(3, frame23("TIT2", "\0one"s) + frame23("TPE1", "\0A"s) + frame23("TIT2", "\0two"s) +
                  frame23("COMM", "\0engd\0x"s) + frame23("COMM", "\0engd\0y"s) + frame23("COMM", "\0fra\0z"s)),
       "2.3.0 TIT2=[one|two] TPE1=[A] COMM:d:eng=[x|y] COMM::fra=[z] !merged-duplicates@36 "
       "!merged-duplicates@67"},
      {"a later lyrics, URL description or other frame replaces the earlier; a URL is keyed by itself",
       tag(3, frame23("USLT", "\0engd\0one"s) + frame23("WXXX", "\0d\0http://a"s) +
                  frame23("WOAR", "http://a"s) + frame23("MCDI", "ab"s) + frame23("USLT", "\0engd\0two"s) +
                  frame23("WXXX", "\0d\0http://b"s) + frame23("WOAR", "http://b"s) + frame23("MCDI", "c"s)),
       "2.3.0 USLT:d:eng=[two] WXXX:d=http://b WOAR:http://a=http://a MCDI={1} WOAR:http://b=http://b "
       "!merged-duplicates@80 !merged-duplicates@99 !merged-duplicates@138"},
      {"a second picture of a description gets a space in its key",
       tag(3, frame23("APIC", "\0image/png\0\x03" "d\0AAAA"s) + frame23("APIC", "\0image/png\0\x04" "d \0B"s) +
                  frame23("APIC", "\0image/png\0\x05" "d\0CC"s)),
       "2.3.0 APIC:d={image/png,3,d,4} APIC:d ={image/png,4,d ,1} APIC:d  ={image/png,5,d,2}"},
      {"a frame that could not be read never replaces one that could, and one that could replaces it",
       tag(4, frame24("TIT2", "\0good"s) + frame24("TIT2", "\x09x"s) + frame24("TPE1", "\x80x"s, 0x04) +
                  frame24("TPE1", "\0A"s)),
       "2.4.0 TIT2=[good] TPE1=[A] !undecodable@25"},
      {"2.3: UTF-16 comments and lyrics, with and without a description",
       tag(3, frame23("COMM", "\x01" "eng\xFF\xFE" "d\0\0\0\xFF\xFE" "G\0r\0e\0a\0t\0\0\0"s) +
                  frame23("COMM", "\x01" "fra\xFF\xFE\0\0\xFF\xFE" "G\0r\0e\0a\0t\0\0\0"s) +
                  frame23("USLT", "\x01" "eng\xFF\xFE" "d\0\0\0\xFF\xFE" "l\0\n\0a\0\0\0"s) +
                  frame23("USLT", "\x01" "deu\xFF\xFE\0\0\xFF\xFE" "l\0a\0\0\0"s)),
       "2.3.0 COMM:d:eng=[Great] COMM::fra=[Great] USLT:d:eng=[l\na] USLT::deu=[la]"},
      {"2.2: UTF-16 comments and lyrics",
       tag(2, frame22("COM", "\x01" "eng\xFF\xFE" "d\0\0\0\xFF\xFE" "G\0r\0e\0a\0t\0\0\0"s) +
                  frame22("ULT", "\x01" "eng\xFF\xFE\0\0\xFF\xFE" "l\0a\0\0\0"s)),
       "2.2.0 COMM:d:eng=[Great] USLT::eng=[la]"},
      {"UTF-16BE keeps a BOM as text", tag(4, frame24("TIT2", "\x02\xFE\xFF\0a"s)),
       "2.4.0 TIT2=[\xEF\xBB\xBF" "a]"},
      {"an extended header flagged but absent: the frames follow the tag header",
       tag(4, frame24("TIT2", "\0t"s) + frame24("TPE1", "\0a"s), 0x40) +
           tag(3, frame23("TIT2", "\0t"s), 0x40),
       "2.4.0 TIT2=[t] TPE1=[a] !missing-ext-header@10"},
      {"2.3: an absent extended header", tag(3, frame23("TIT2", "\0t"s), 0x40),
       "2.3.0 TIT2=[t] !missing-ext-header@10"},
      {"2.3: an extended header past the tag", tag(3, plain(500) + "\0\0"s + frame23("TIT2", "\0t"s), 0x40),
       "2.3.0 !bad-ext-header@10"},
      {"2.4: a zero byte in a frame ID is no padding", tag(4, frame24("\0IT2"s, "\0x"s) + frame24("TPE1", "\0A"s)),
       "2.4.0 TPE1=[A] !bad-frame-header@10"},
      {"only the first tag counts",
       tag(3, frame23("TIT2", "\0first"s)) + tag(4, frame24("TIT2", "\0second"s) + frame24("TPE1", "\0A"s)),
       "2.3.0 TIT2=[first]"},
      {"other frames give their size", tag(4, frame24("PRIV", "owner\0data"s) + frame24("MCDI", "123"s)),
       "2.4.0 PRIV:owner:data={10} MCDI={3}"},
      {"other frames keyed by their fields: each kept, an equal key replaced",
       tag(3, frame23("PRIV", "a\0x"s) + frame23("UFID", "db\0" "1"s) + frame23("PRIV", "a\0y"s) +
                  frame23("PRIV", "a\0x"s) + frame23("PCNT", "\0\0\0\1"s) + frame23("PCNT", "\0\0\0\2\3"s)),
       "2.3.0 PRIV:a:x={3} UFID:db={4} PRIV:a:y={3} PCNT={5} !merged-duplicates@50 !merged-duplicates@77"},
      {"an other frame without the fields its key needs",
       tag(4, frame24("POPM", "a@b"s) + frame24("POPM", "a@b\0\5"s)),
       "2.4.0 POPM={3,unreadable} POPM:a@b={5} !undecodable@10"},
      {"2.2: other frames by their 2.3 kinds, a link's frame too",
       tag(2, frame22("UFI", "o\0x"s) + frame22("LNK", "TT2http://u\0"s) + frame22("CRM", "o\0d\0x"s)),
       "2.2.0 UFID:o={3} LINK:TIT2:http://u:={12} CRM={5}"},
      {"a compressed other frame is keyed by its data",
       tag(3, frame23("PRIV", plain(3) + compressed("o\0x"s), 0x80)), "2.3.0 PRIV:o:x={3}"},
      {"a picture with no bytes", tag(3, frame23("APIC", "\0image/jpeg\0\x03\0"s)),
       "2.3.0 APIC:={image/jpeg,3,,0}"},
      {"a picture with no description terminator", tag(3, frame23("APIC", "\0image/jpeg\0\x03" "abc"s)),
       "2.3.0 APIC:abc={image/jpeg,3,abc,0}"},
      {"a picture cut before its type", tag(3, frame23("APIC", "\0image/jpeg"s)), "2.3.0 APIC={11,unreadable} !undecodable@10"},
      {"a picture that ends after its type", tag(3, frame23("APIC", "\0image/jpeg\0\x03"s)),
       "2.3.0 APIC={13,unreadable} !undecodable@10"},
      {"2.3: picture bytes that are all zero are none",
       tag(3, frame23("APIC", "\0image/png\0\x03" "d\0"s + std::string(5000, '\0')) +
                  frame23("APIC", "\0image/png\0\x03" "e\0"s + std::string(4000, '\0') + "\x01"s)),
       "2.3.0 APIC:d={image/png,3,d,0} APIC:e={image/png,3,e,4001}"},
      {"2.4: picture bytes that are all zero count",
       tag(4, frame24("APIC", "\0image/png\0\x03" "d\0\0\0"s)), "2.4.0 APIC:d={image/png,3,d,2}"},
      {"2.3, unsynchronised: a frame past the tag keeps the bytes inside it",
       tag(3, frame23("TIT2", "\0t"s) + "TPE1"s + plain(1000) + "\0\0\0A\xFF\0B"s, 0x80),
       "2.3.0 TIT2=[t] TPE1=[A\xC3\xBF" "B] !frame-past-tag@22"},
      {"2.4: one size read as plain does not make the tag's sizes plain",
       tag(4, frame24("TIT2", "\0"s + x255) + frame24Plain("TPE1", "\0"s + x200) + frame24("TALB", "\0A"s)),
       "2.4.0 TIT2=[" + x255 + "] TPE1=[" + std::string(72, 'x') + "] !bad-frame-header@359"},
      {"2.4: plain sizes are taken where that walk meets more frames",
       tag(4, frame24Plain("TIT2", "\0"s + x255) + frame24Plain("TPE1", "\0"s + x255) +
                  frame24("TALB", "\0A"s)),
       "2.4.0 TIT2=[" + x255 + "] TPE1=[" + x255 + "] TALB=[A] !plain-sizes@10"},
      {"a lyrics or list of people that does not decode replaces none that does",
       tag(4, frame24("USLT", "\3engd\0good"s) + frame24("USLT", "\3engd\0b\xE9"s) +
                  frame24("TIPL", "\3a\0b"s) + frame24("TIPL", "\3c\0\xE9"s) +
                  frame24("USLT", "\3engx\0\xE9"s) + frame24("USLT", "\3engx\0\xE8"s) +
                  frame24("USLT", "\3engx\0ok"s)),
       "2.4.0 USLT:d:eng=[good] TIPL=[a|b] USLT:x:eng=[ok] !undecodable@30 !merged-duplicates@30"
       " !undecodable@62 !merged-duplicates@62 !undecodable@76 !undecodable@93"
       " !merged-duplicates@93 !merged-duplicates@110"},
      {"2.4: a compressed picture",
       tag(4, frame24("APIC", syncsafe(17) + compressed("\0image/gif\0\x03\0" "GIF8"s), 0x09)),
       "2.4.0 APIC:={image/gif,3,,4}"},
      {"unsupported versions are no tag", tag(5, frame23("TIT2", "\0t"s)) + audio(), "none"},
      {"a header size that is not syncsafe is no tag", "ID3\x03\0\0\0\0\x80\0"s + frame23("TIT2", "\0t"s),
       "none"},
      {"ID3v1", audio() + v1Tag("Title", "A comment", 0), "none v1{Title,Artist,,1999,A comment,0,17}"},
      {"ID3v1.1 with both tags", tag(3, frame23("TIT2", "\0t"s)) + audio() + v1Tag("Caf\xE9", "note", 7),
       "2.3.0 TIT2=[t] v1{Caf\xC3\xA9,Artist,,1999,note,7,17}"},
  };
  // The rule's name is printed on a mismatch, and EXPECT rather than ASSERT lets the cases after
  // it run too.
  for (const Case& c : cases) EXPECT_EQ(describe(readTagBytes(c.file)), c.record) << c.rule;
}

// Which way a 2.4 tag's sizes are read when a size differs both ways: a
// comment of 310 bytes written with a plain size, whose syncsafe reading
// (182) lands in its text, then what follows it decides.
TEST(ReadTag, PlainOrSyncsafeSizes) {
  // The comment's data is 1 encoding byte, 3 of language, 1 terminator and this text: 310, or
  // 0x136. Dropping high bits and joining 7 bits a byte gives 1 * 128 + 0x36 = 182.
  const std::string text(305, 'x');
  // The TIT2 before it has size 2, the same both ways, so the choice is still open when the COMM
  // at 10 + 12 = 22 is met, and the damage is recorded there.
  const std::string asPlain = "2.4.0 TIT2=[a] COMM::eng=[" + text + "] !plain-sizes@22";
  // Read as syncsafe, 182 bytes less the 5 before the text leave 177 letters. The next header is
  // then looked for at 22 + 10 + 182 = 214, inside the text: "xxxx" is no frame ID and the size
  // after it runs far past the tag, which ends the list.
  const std::string asSyncsafe =
      "2.4.0 TIT2=[a] COMM::eng=[" + text.substr(0, 177) + "] !bad-frame-header@214";
  // A header of zero ID and this size.
  const auto zeroId = [](std::uint32_t size) { return "\0\0\0\0"s + plain(size) + "\0\0"s; };
  struct Case {
    const char* rule;
    std::string after;  // what follows the comment
    // Refers to one of the two strings above, which outlive the table.
    const std::string& record;
  };
  // The syncsafe walk counts one known frame, the COMM itself, then lands in the text and ends far
  // past the tag. So the plain reading wins with one frame as well, provided it ends inside the
  // tag or one byte past. A header is looked at while more than 10 bytes are left, which is why an
  // added "\0" matters: zeroId(0xFFFB) alone is not read, with one more byte it is and leads far
  // out. zeroId(3) and a byte are 11 bytes, and 10 + 3 ends 2 past them.
  const Case cases[] = {
      {"padding after it", std::string(16, '\0'), asPlain},
      {"the tag ends with it", "", asPlain},
      {"10 bytes after it are no header", zeroId(0xFFFB), asPlain},
      {"both ways run past the end (a zero ID is no padding)", zeroId(0xFFFB) + "\0"s, asSyncsafe},
      {"the plain way may end 1 byte past the end", zeroId(1), asPlain},
      {"but not 2", zeroId(3) + "\0"s, asSyncsafe},
      {"more frames the plain way", frame24Plain("TALB", "") + zeroId(0xFFFB) + "\0"s, asPlain},
      {"frames of IDs the reference does not know do not count",
       frame24Plain("TZZZ", "") + zeroId(0xFFFB) + "\0"s, asSyncsafe},
  };
  for (const Case& c : cases) {
    // The comment carries a plain size and the TIT2 before it a syncsafe one. What differs from
    // case to case is just the bytes after the comment.
    const std::string file =
        tag(4, frame24("TIT2", "\0a"s) + frame24Plain("COMM", "\0eng\0"s + text) + c.after);
    EXPECT_EQ(describe(readTagBytes(file)), c.record) << c.rule;
  }
}

// The tag is unsynchronised as a whole, so a read may end between an FF and the zero after it, and
// the pair must still be undone. The TIT2 size of 3 counts the bytes without that zero. The
// picture makes the file longer than 4096 bytes, so even the largest chunk cuts a read short.
TEST(ReadTag, ShortReadsChangeNothing) {
  const std::string file =
      tag(3, "TIT2\0\0\0\x03\0\0\0\xFF\0t"s + frame23("APIC", "\0image/png\0\x03" "d\0"s + std::string(5000, '\xFF')) +
                 frame23("TPE1", "\0A"s) + std::string(100, '\0'), 0x80) + audio();
  const std::string expected = describe(readTagBytes(file));
  // MemoryTagInput returns at most this many bytes a call, as a pipe or an interrupted read might.
  // The reader has to ask again until it has what it needs or gets 0; a chunk of 1 puts a cut
  // between any two bytes.
  for (std::size_t chunk : {1, 3, 7, 4096}) {
    MemoryTagInput input(file, chunk);
    TagRecord record;
    ASSERT_TRUE(readTag(input, record));
    EXPECT_EQ(describe(record), expected) << chunk;
  }
}

// A picture's fields are taken from its first 2048 bytes at most and the rest is passed over by
// size. The cover's length should therefore show in the frame's size but hardly in the bytes read.
TEST(ReadTag, PictureBytesAreSkippedUnread) {
  // A cover before the text frames, as some writers place it: the reading
  // costs the same whatever the cover's size.
  const auto file = [](std::size_t cover) {
    return tag(4, frame24("APIC", "\0image/jpeg\0\x03\0"s + std::string(cover, '\xD8')) +
                      frame24("TIT2", "\0Title"s) + std::string(4096, '\0')) + audio();
  };
  std::uint64_t read[2], reads[2];
  // With a 2 KiB cover the whole file, padding and audio included, stays below the 8192 bytes of
  // the first read. With 2 MiB the text frame and the audio lie far behind it.
  const std::size_t sizes[2] = {2 << 10, 2 << 20};
  for (int k = 0; k < 2; ++k) {
    const std::string bytes = file(sizes[k]);
    MemoryTagInput input(bytes);
    TagRecord record;
    ASSERT_TRUE(readTag(input, record));
    EXPECT_EQ(describe(record), "2.4.0 APIC:={image/jpeg,3,," + std::to_string(sizes[k]) + "} TIT2=[Title]");
    read[k] = input.bytesRead();
    reads[k] = input.reads();
  }
  // Reading the cover through would take 2 MiB. The limit leaves room for the first 8 KiB, a
  // window for TIT2 and the audio.
  EXPECT_LT(read[1], 32u << 10);
  // The small tag comes whole with the first read; the large one costs a
  // window after the cover and the ID3v1 bytes.
  EXPECT_EQ(reads[0], 1u);
  // After the first read and the window, the third read is the audio's. The file ends with that
  // audio, so the tail lies within the same bytes and needs no read of its own.
  EXPECT_EQ(reads[1], 3u);
}

// Checks where the audio is found and how long it is, and that its absence is reported at the
// place where it should have started.
TEST(ReadTag, Audio) {
  const std::string v1 = v1Tag("T", "c", 0);
  const std::string small = tag(3, frame23("TIT2", "\0t"s));  // 22 bytes
  struct Case {
    const char* rule;
    std::string file;
    std::optional<std::uint64_t> frameAt;  // or no audio, with its damage
    // The whole damage list, joined by spaces. Unlike describe() it keeps the no-audio code, so
    // that a missing or an extra report fails the case.
    std::string damage;
  };
  // Offsets follow from the tag's declared end: 22 for the small tag, 22 + 3000 behind junk, 22 +
  // 10 with a 2.4 footer. The tag cut at 500 bytes declares 10 + 12 + 2000 = 2022, and no-audio is
  // reported there although the file ends earlier. A frame is 417 bytes, so 420 leave 3 bytes of
  // the next header, too few to confirm the first.
  const Case cases[] = {
      {"after the tag", small + audio(), 22, ""},
      {"no tag", audio() + v1, 0, ""},
      {"past junk", small + std::string(3000, '\x01') + audio(), 3022, ""},
      {"2.4 with its footer",
       tag(4, frame24("TIT2", "\0t"s), 0x10) + "3DI\x04\0\x10"s + syncsafe(12) + audio(), 32, ""},
      {"a tag alone", small + v1, std::nullopt, "no-audio@22"},
      {"an empty input", "", std::nullopt, "no-audio@0"},
      {"one frame header, no successor", small + audio().substr(0, 420), std::nullopt, "no-audio@22"},
      {"a tag past the end", tag(3, frame23("TIT2", "\0t"s) + std::string(2000, '\0')).substr(0, 500),
       std::nullopt, "tag-past-end@0 no-audio@2022"},
  };
  for (const Case& c : cases) {
    const TagRecord record = readTagBytes(c.file);
    std::string damage;
    for (const Damage& d : record.damage) {
      if (!damage.empty()) damage += ' ';
      damage.append(damageName(d.what)).append("@").append(std::to_string(d.at));
    }
    EXPECT_EQ(damage, c.damage) << c.rule;
    // The lines below read both optionals, so they must agree on whether there is audio; ASSERT
    // ends the test where they do not.
    ASSERT_EQ(record.audio.has_value(), c.frameAt.has_value()) << c.rule;
    if (!record.audio) continue;
    EXPECT_EQ(record.audio->frameOffset, *c.frameAt) << c.rule;
    EXPECT_EQ(record.audio->sampleRate, 44100u) << c.rule;
    // Four frames of 417 bytes at 128000 bits a second are 13344 / 128000 = 0.10425 seconds.
    // Counting the 128 bytes of ID3v1 in the "no tag" case would give 0.11225, and counting the
    // junk would add far more.
    EXPECT_EQ(record.audio->length, 4 * 417 * 8 / 128000.0) << c.rule;  // no ID3v1 counted
  }
  // A stream's length cannot be known: no audio, and no damage for it.
  class Stream final : public TagInput {
   public:
    // Owns its bytes because it is built from a temporary, while MemoryTagInput keeps just a view
    // and would be left pointing at freed memory.
    explicit Stream(std::string bytes) : bytes_(std::move(bytes)) {}
    std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t capacity) override {
      return MemoryTagInput(bytes_).readAt(offset, into, capacity);
    }
    // With this size readTag returns after the ID3v2 tag, before it looks for audio or ID3v1. The
    // first read then asks for the full kFirstRead bytes and finds the end by a read that returns
    // 0.
    std::uint64_t size() const override { return kUnknownSize; }

   private:
    std::string bytes_;
  } stream(small + audio());
  TagRecord record;
  ASSERT_TRUE(readTag(stream, record));
  EXPECT_FALSE(record.audio);
  // Neither a tag past the end nor missing audio may be reported, since both are judged against a
  // known length.
  EXPECT_TRUE(record.damage.empty());
}

TEST(ReadTag, AudioCostsOneReadMore) {
  // The reads of a file: the first one, a window after a cover, one for the
  // audio bytes the first does not hold (at the audio's start, or where the
  // first ends), the tail; a file within the first read is one read.
  struct Logged final : public TagInput {
    explicit Logged(std::string_view bytes) : memory(bytes) {}
    std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t capacity) override {
      // Logs the size asked for, not the size returned, and does so before the read. The expected
      // lists therefore hold requests, and one that reached past the file's end would show.
      reads.push_back({offset, capacity});
      return memory.readAt(offset, into, capacity);
    }
    std::uint64_t size() const override { return memory.size(); }
    MemoryTagInput memory;
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  };
  std::string stream;
  // Makes the audio long enough that the read at its start and the tail at the file's end do not
  // overlap; otherwise the tail would be taken from the audio bytes and its read would be missing.
  for (int i = 0; i < 200; ++i) stream += audio();
  const std::string v1 = v1Tag("T", "c", 1);
  const std::string cover = tag(3, frame23("APIC", "\0image/jpeg\0\x03\0"s + std::string(200000, '\xD8')) +
                                       frame23("TIT2", "\0t"s));
  const std::string small = tag(3, frame23("TIT2", "\0t"s));
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    std::uint64_t frameAt;
  };
  // The length of the file with the cover, its 128 bytes of ID3v1 included; the tail is counted
  // back from here.
  const std::uint64_t end = cover.size() + stream.size() + 128;
  // Behind the cover just the last frame is left, 10 bytes of header and 2 of data, and the window
  // stops at the tag's end, hence 12. With the small tag the first read already holds 8192 - 22
  // bytes of the audio, so the next one starts at 8192 and asks for the remainder. The small file
  // is shorter than kFirstRead, and the request is cut to its length.
  const Case cases[] = {
      {"a 200 KB cover", cover + stream + v1,
       {{0, kFirstRead}, {cover.size() - 12, 12}, {cover.size(), audio::kAudioReadSize},
        {end - audio::kAudioTailSize, audio::kAudioTailSize}},
       cover.size()},
      {"a small tag", small + stream + v1,
       {{0, kFirstRead}, {kFirstRead, small.size() + audio::kAudioReadSize - kFirstRead},
        {small.size() + stream.size() + 128 - audio::kAudioTailSize, audio::kAudioTailSize}},
       small.size()},
      {"a small file", small + audio() + v1, {{0, small.size() + audio().size() + 128}}, small.size()},
  };
  for (const Case& c : cases) {
    Logged input(c.file);
    TagRecord record;
    ASSERT_TRUE(readTag(input, record)) << c.what;
    // Compares offsets, sizes and order at once, so a read that is split, repeated or moved fails
    // even if the bytes add up.
    EXPECT_EQ(input.reads, c.reads) << c.what;
    EXPECT_LT(input.memory.bytesRead(), 64u << 10) << c.what;
    ASSERT_TRUE(record.audio) << c.what;
    EXPECT_EQ(record.audio->frameOffset, c.frameAt) << c.what;
    EXPECT_TRUE(record.v1) << c.what;
  }
}

// An input that returns -1 for a request reaching past `failAt`, even where the bytes before that
// point could be had. It does not shorten the read first, so the error meets the very request that
// crosses the point.
class FailingInput final : public TagInput {
 public:
  explicit FailingInput(std::string bytes, std::uint64_t failAt) : bytes_(std::move(bytes)), failAt_(failAt) {}
  std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t capacity) override {
    if (offset + capacity > failAt_) return -1;
    return MemoryTagInput(bytes_).readAt(offset, into, capacity);
  }
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::uint64_t failAt_;
};

TEST(ReadTag, AReadErrorIsReported) {
  const std::string file = tag(3, frame23("APIC", "\0image/png\0\x03\0"s + std::string(20000, 'p')) +
                                      frame23("TIT2", "\0t"s)) + audio();
  // One record serves all three readings on purpose: readTag resets it first, so the frames left
  // by the two failed readings must not show in the last one.
  TagRecord record;
  // The picture's frame ends at 10 + 10 + 13 + 20000 = 20033, so 20010 lies in bytes that are
  // skipped. The error comes from the read of the TIT2 behind them, by way of the stream's
  // failed().
  FailingInput failsInTag(file, 20010);
  EXPECT_FALSE(readTag(failsInTag, record));
  FailingInput failsAtEnd(file, file.size() - 1);  // the audio read
  EXPECT_FALSE(readTag(failsAtEnd, record));
  // Passing here also shows that no request goes beyond the file's known size, since one byte more
  // would return -1.
  FailingInput fine(file, file.size());
  EXPECT_TRUE(readTag(fine, record));
  EXPECT_EQ(describe(record), "2.3.0 APIC:={image/png,3,,20000} TIT2=[t]");
}

TEST(ReadTag, WorkIsBoundedWhateverTheTagHolds) {
  // The frame list ends after kMaxFrames frames, replaced ones counted.
  std::string frames;
  // Each frame is 10 bytes of header and a 4-letter owner, 14 in all, which the expected damage
  // offset multiplies by kMaxFrames.
  for (std::size_t k = 0; k < kMaxFrames; ++k) {
    std::string owner;  // a key of its own each
    // Writes k in base 26 with the lowest digit first. Four letters give 456,976 owners, more than
    // the 65,536 needed, so no frame merges into another. The last, k = 65535, has the digits 15,
    // 24, 18 and 3: PYSD.
    for (std::size_t n = k, i = 0; i < 4; ++i, n /= 26) owner += static_cast<char>('A' + n % 26);
    frames += frame23("PRIV", owner);
  }
  // The TALB is header number kMaxFrames + 1. The count is checked before the frame's size is
  // read, so it is dropped and its offset reported.
  TagRecord record = readTagBytes(tag(3, frames + frame23("TALB", "\0B"s)));
  ASSERT_EQ(record.frames.size(), kMaxFrames);
  EXPECT_EQ(record.frames.back().key, "PRIV:PYSD:");
  EXPECT_NE(std::find(record.damage.begin(), record.damage.end(),
                      Damage{10 + 14 * kMaxFrames, DamageCode::LimitFrames}),
            record.damage.end());
  // Keys from a frame's data count in the output: a PRIV of 1 MiB of
  // control bytes takes 6 MiB of JSON, so the second ends the list.
  const std::string big = frame23("PRIV", "o\0"s + std::string(1u << 20, '\x01'));
  // The budget is checked before keys are compared, so the second frame would end the list under
  // the first one's key too; a key of its own keeps merging out of the picture.
  record = readTagBytes(tag(3, big + frame23("PRIV", "p\0"s + std::string(1u << 20, '\x01')) +
                                   frame23("TALB", "\0B"s)));
  // TALB would fit in the room left over, yet it must be missing: the first frame that does not
  // fit stops the reader for good, rather than letting smaller ones slip in after it.
  ASSERT_EQ(record.frames.size(), 1u);
  // limit-text is recorded while frames are read and no-audio after them, so it comes first.
  EXPECT_EQ(record.damage[0], (Damage{10 + big.size(), DamageCode::LimitText}));
  // Pictures of one description: each a key one space longer, counted as
  // written, so the record stays within its bound (6,000 of them would
  // write some 18 MB of keys).
  std::string pictures;
  // The key of picture k, counted from 0, ends in k spaces, so the cost grows with the square of
  // the count.
  for (int k = 0; k < 6000; ++k) pictures += frame23("APIC", "\0image/png\0\x03\0x"s);
  record = readTagBytes(tag(3, pictures));
  // Spaces alone allow at most 4096 pictures within 8 MiB, as 0 + 1 + ... + 4095 = 8,386,560 and
  // one more picture would pass it. The wide range leaves the exact number to outputCost, which
  // also counts the other fields.
  ASSERT_GT(record.frames.size(), 1000u);
  ASSERT_LT(record.frames.size(), 6000u);
  EXPECT_EQ(record.frames[2].key, "APIC:  ");
  // The last picture kept has one space for each picture before it, which shows that no count was
  // skipped on the way.
  EXPECT_EQ(record.frames.back().key, "APIC:" + std::string(record.frames.size() - 1, ' '));
  EXPECT_TRUE(std::any_of(record.damage.begin(), record.damage.end(),
                          [](const Damage& d) { return d.what == DamageCode::LimitText; }));
  // Adds up the cost afresh from the frames kept, so the bound does not rest on the reader's own
  // running total.
  std::size_t written = 0;
  for (const Frame& frame : record.frames) written += outputCost(frame);
  EXPECT_LE(written, kMaxRecordOutput);
  // A text of terminators has at most kMaxValues values, the last the rest.
  record = readTagBytes(tag(4, frame24("TPE1", "\0"s + std::string(kMaxValues + 5, '\0') + "x")));
  ASSERT_EQ(record.frames.size(), 1u);
  ASSERT_EQ(record.frames[0].values.size(), kMaxValues);
  // The first kMaxValues - 1 values are empty and use up one terminator each. Of the kMaxValues +
  // 5 that leaves 6, which stay in the last value as plain zero bytes before the x.
  EXPECT_EQ(record.frames[0].values.back().text, std::string(6, '\0') + "x");
}

TEST(ReadTag, PicturesOfATakenKeyGetTheFewestSpacesFree) {
  std::string frames;
  // Trailing spaces in a description count as spaces of the key, so "d", "d " and "d  " share the
  // stem APIC:d and one set of taken counts. The third picture asks for 1 space, which is taken,
  // and gets 2; the fifth asks for 2 and gets 4. "e" has a stem of its own and starts at 0.
  for (const char* description : {"d", "d", "d ", "d", "d  ", "e"})
    frames += frame23("APIC", "\0image/png\0\x03"s + description + "\0x"s);
  const TagRecord record = readTagBytes(tag(3, frames));
  std::vector<std::string> keys;
  for (const Frame& frame : record.frames) keys.push_back(frame.key);
  // Six keys for six pictures: each was made new before it was looked up, so none merged and the
  // order is that of the file.
  EXPECT_EQ(keys, (std::vector<std::string>{"APIC:d", "APIC:d ", "APIC:d  ", "APIC:d   ", "APIC:d    ",
                                            "APIC:e"}));
}

// An ID without a later name comes back unchanged, so the reader can pass every 2.2 ID through
// without asking first; CRM keeps its name that way in the cases above.
TEST(UpgradedFrameId, TwoTwoNames) {
  EXPECT_EQ(upgradedFrameId("TT2"), "TIT2");
  EXPECT_EQ(upgradedFrameId("BUF"), "RBUF");   // the first
  EXPECT_EQ(upgradedFrameId("WXX"), "WXXX");   // the last
  EXPECT_EQ(upgradedFrameId("TS2"), "TSO2");   // a digit sorts before letters
  EXPECT_EQ(upgradedFrameId("XYZ"), "XYZ");    // none
}

}  // namespace
}  // namespace id3sift::tag
