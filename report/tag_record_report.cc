/*
 * Turns one TagRecord into either a JSON line or a listing for people. Both printers walk the
 * record in the same order: version, frames, damage, audio, then ID3v1, and both choose a frame's
 * form by its kind. They differ in how bytes are protected: JSON strings are escaped or encoded
 * through writeJsonString, while the listing uses Output::writeValue and encodes undecoded values
 * and keys with control bytes. The audio part is handed to the writers in report/audio_report.h.
 * Nothing is kept between calls.
 */
#include "report/tag_record_report.h"

#include <string>

#include "base/base64.h"
#include "report/audio_report.h"
#include "report/json_report.h"
#include "tag/output_cost.h"

namespace id3sift::report {

using io::Output;
using tag::FrameKind;
using tag::Unread;
using tag::Value;

namespace {

using tag::FrameKind;
using tag::Unread;
using tag::Value;

// A raw value is encoded even if its bytes happen to be valid UTF-8, so the choice made when the
// tag was read is kept. The base64 alphabet needs no JSON escaping, so it goes straight between
// the quotes.
void writeJsonValue(const Value& value, Output& out) {
  if (value.raw) {
    out.write("\"base64:");
    out.write(base::base64(value.text));
    out.write("\"");
  } else {
    writeJsonString(value.text, out);
  }
}

// Writes no comma, unlike writeKey in json_report.cc: the caller places the separators. The name
// is not escaped, so it has to be a plain word.
void writeMember(std::string_view name, Output& out) {
  out.write("\"");
  out.write(name);
  out.write("\":");
}

void writeNumber(std::uint64_t n, Output& out) { out.write(std::to_string(n)); }

// Gives "2.4.0" for major 4 and revision 0. The listing cuts off the first two characters, so the
// leading "2." must stay.
std::string version(const tag::TagRecord& record) {
  return "2." + std::to_string(record.major) + "." + std::to_string(record.revision);
}

void writeFrameJson(const tag::Frame& frame, Output& out) {
  switch (frame.kind) {
    // An array even for a single value, so a reader need not handle two shapes.
    case FrameKind::Text:
      out.write("[");
      for (std::size_t i = 0; i < frame.values.size(); ++i) {
        if (i > 0) out.write(",");
        writeJsonValue(frame.values[i], out);
      }
      out.write("]");
      return;
    case FrameKind::Url: writeJsonValue(frame.url, out); return;
    case FrameKind::Picture:
      out.write("{");
      writeMember("mime", out);
      writeJsonString(frame.mime, out);
      out.write(",");
      writeMember("type", out);
      writeNumber(frame.pictureType, out);
      out.write(",");
      writeMember("description", out);
      // The description may have failed to decode, so it takes the path that checks `raw`; the
      // MIME type is a plain string.
      writeJsonValue(frame.description, out);
      out.write(",");
      writeMember("size", out);
      writeNumber(frame.size, out);
      out.write("}");
      return;
    case FrameKind::Other:
      out.write("{");
      writeMember("size", out);
      writeNumber(frame.size, out);
      // `unread` holds one state, so at most one of the two flags is written.
      if (frame.unread == Unread::Encrypted) out.write(",\"encrypted\":true");
      if (frame.unread == Unread::Unreadable) out.write(",\"unreadable\":true");
      out.write("}");
      return;
  }
}

// A decoded text that itself begins with "base64:" is written as it is here, while JSON would
// encode it.
void writeReportValue(const Value& value, Output& out) {
  if (value.raw) {
    out.write("base64:");
    out.write(base::base64(value.text));
  } else {
    out.writeValue(value.text);
  }
}

// A key is written as it is, unless it holds a control byte (binary data
// in a PRIV key, say): then as "base64:" and the base64 of its bytes, which
// no key starts with, so a report line stays one line and every key byte
// can be told.
void writeLine(std::string_view key, Output& out) {
  if (tag::hasControlByte(key)) {
    out.write("base64:");
    out.write(base::base64(key));
  } else {
    out.writeValue(key);
  }
  // The line is left open: the caller adds the value and then calls endLine.
  out.write(" = ");
}

void writeSize(std::uint64_t size, Output& out) {
  writeNumber(size, out);
  out.write(size == 1 ? " byte" : " bytes");
}

}  // namespace

void printTagRecordJson(std::string_view path, const tag::TagRecord& record, Output& out) {
  out.write("{\"path\":");
  writeJsonString(path, out);
  if (record.hasV2) {
    out.write(",\"version\":\"");
    out.write(version(record));
    out.write("\"");
  }
  // Written even without frames, as an empty object, so readers can rely on the member.
  out.write(",\"frames\":{");
  for (std::size_t i = 0; i < record.frames.size(); ++i) {
    if (i > 0) out.write(",");
    // Members follow the order of record.frames. Equal keys are not merged here, so distinct
    // member names depend on the record.
    writeJsonString(record.frames[i].key, out);
    out.write(":");
    writeFrameJson(record.frames[i], out);
  }
  out.write("}");
  if (!record.damage.empty()) {
    out.write(",\"damage\":[");
    for (std::size_t i = 0; i < record.damage.size(); ++i) {
      // The comma is part of the opening text from the second entry on.
      out.write(i > 0 ? ",{\"at\":" : "{\"at\":");
      writeNumber(record.damage[i].at, out);
      out.write(",\"what\":\"");
      out.write(tag::damageName(record.damage[i].what));
      out.write("\"}");
    }
    out.write("]");
  }
  if (record.audio) {
    out.write(",\"audio\":");
    writeAudioJson(*record.audio, out);
  }
  if (record.v1) {
    const tag::Id3v1& v1 = *record.v1;
    out.write(",\"v1\":{");
    // Pointers into the record, so no text is copied; the table's order is the order of the
    // members.
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"title", &v1.title}, {"artist", &v1.artist}, {"album", &v1.album},
        {"year", &v1.year},   {"comment", &v1.comment}};
    for (const auto& [name, text] : texts) {
      // The title comes first, right after the opening brace, so it alone takes no comma. Moving
      // it in the table would break the JSON.
      if (name != "title") out.write(",");
      writeMember(name, out);
      writeJsonString(*text, out);
    }
    // A track of 0 counts as none, and the member is left out.
    if (v1.track > 0) {
      out.write(",\"track\":");
      writeNumber(static_cast<std::uint64_t>(v1.track), out);
    }
    out.write(",\"genre\":");
    // Written for any value, 255 included, though the listing leaves that one out.
    writeNumber(v1.genre, out);
    out.write("}");
  }
  out.write("}\n");
}

void printTagRecordReport(std::string_view path, const tag::TagRecord& record, Output& out) {
  out.write("Tags of ");
  out.writeValue(path);
  out.write(":");
  if (record.hasV2) {
    out.write(" ID3v2.");
    // Drops "2." because the text before it already ends in "ID3v2.": "2.4.0" adds "4.0".
    out.write(version(record).substr(2));
  }
  // With both tags the heading reads "ID3v2.4.0, ID3v1.1"; with ID3v1 alone a space follows the
  // colon.
  if (record.v1) out.write(record.hasV2 ? ", " : " ");
  if (record.v1) out.write(record.v1->track > 0 ? "ID3v1.1" : "ID3v1");
  if (!record.hasV2 && !record.v1) out.write(" none");
  out.endLine();
  for (const tag::Frame& frame : record.frames) {
    switch (frame.kind) {
      case FrameKind::Text:
        // The key is repeated for each value, so TPE1 with A and B gives two lines; a frame with
        // no values gives none.
        for (const Value& value : frame.values) {
          writeLine(frame.key, out);
          writeReportValue(value, out);
          out.endLine();
        }
        break;
      case FrameKind::Url:
        writeLine(frame.key, out);
        writeReportValue(frame.url, out);
        out.endLine();
        break;
      case FrameKind::Picture:
        writeLine(frame.key, out);
        out.writeValue(frame.mime);
        out.write(", type ");
        writeNumber(frame.pictureType, out);
        out.write(", ");
        writeSize(frame.size, out);
        out.endLine();
        break;
      case FrameKind::Other:
        writeLine(frame.key, out);
        writeSize(frame.size, out);
        if (frame.unread == Unread::Encrypted) out.write(", encrypted");
        if (frame.unread == Unread::Unreadable) out.write(", unreadable");
        out.endLine();
        break;
    }
  }
  for (const tag::Damage& damage : record.damage) {
    out.write("damage at ");
    writeNumber(damage.at, out);
    out.write(": ");
    out.write(tag::damageName(damage.what));
    out.endLine();
  }
  if (record.audio) writeAudioReport(*record.audio, out);
  if (record.v1) {
    const tag::Id3v1& v1 = *record.v1;
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"title", &v1.title}, {"artist", &v1.artist}, {"album", &v1.album},
        {"year", &v1.year},   {"comment", &v1.comment}};
    for (const auto& [name, text] : texts) {
      if (text->empty()) continue;
      // Set before writeLine, which adds the field name and " = ", so these lines cannot be
      // mistaken for ID3v2 keys.
      out.write("ID3v1 ");
      writeLine(name, out);
      out.writeValue(*text);
      out.endLine();
    }
    if (v1.track > 0) {
      out.write("ID3v1 track = ");
      writeNumber(static_cast<std::uint64_t>(v1.track), out);
      out.endLine();
    }
    // 255 gets no line, as an empty text field gets none.
    if (v1.genre != 255) {
      out.write("ID3v1 genre = ");
      writeNumber(v1.genre, out);
      out.endLine();
    }
  }
  // An empty line ends the listing, even when the heading says "none".
  out.endLine();
}

}  // namespace id3sift::report
