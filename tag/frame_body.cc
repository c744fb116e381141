/*
 * Turns the data of one frame into a Frame: text, comment, lyrics and URL bodies whole, pictures
 * only up to where the image bytes begin. bodyNeed tells how much data is wanted; readTextBody and
 * readPictureHead then peel fields off the front of a shrinking view and build the key from the ID
 * and, for some frames, a description, language or URL. Frames that cannot be decoded go through
 * otherFrame, which keeps just the key, the size and the reason.
 */
#include "tag/frame_body.h"

#include "tag/other_frames.h"

namespace id3sift::tag {
namespace {

std::uint8_t byteAt(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

void unreadable(std::string_view id, std::size_t size, Frame& frame) {
  otherFrame(id, size, Unread::Unreadable, frame);
}

}  // namespace

bool pairedValues(std::string_view id) { return id == "TIPL" || id == "TMCL" || id == "IPLS"; }

BodyNeed bodyNeed(std::string_view id) {
  if (id == "APIC") return BodyNeed::Head;
  // The first letter is enough for T and W, so IDs on no list are read whole too.
  if (id.starts_with('T') || id.starts_with('W') || id == "COMM" || id == "USLT" ||
      id == "IPLS" || readsOtherBody(id))
    return BodyNeed::All;
  return BodyNeed::None;
}

// The frame is reset before id is copied, so id must not be a view into frame.key.
void otherFrame(std::string_view id, std::uint64_t size, Unread unread, Frame& frame) {
  frame = Frame{};
  frame.key = std::string(id);
  frame.kind = FrameKind::Other;
  frame.size = size;
  frame.unread = unread;
}

// On false the frame may be partly filled, for example with its kind set but no key, so it must
// not be used.
bool readTextBody(std::uint8_t major, std::string_view id, std::string_view body, Frame& frame,
                  bool* limited) {
  frame = Frame{};
  if (limited != nullptr) *limited = false;
  if (id.starts_with('W') && id != "WXXX") {
    // A URL is ISO-8859-1, up to a terminator if it has one.
    const std::string_view url = takeTerminated(0, body);
    frame.kind = FrameKind::Url;
    frame.url = decodeString(0, url);
    // The reference keys the two URL frames a tag may hold several of by
    // their URL too.
    frame.key = id == "WCOM" || id == "WOAR" ? std::string(id) + ":" + frame.url.text
                                             : std::string(id);
    return true;
  }
  if (body.empty()) return false;
  const std::uint8_t encoding = byteAt(body, 0);
  if (!knownEncoding(encoding)) {
    unreadable(id, body.size(), frame);
    return true;
  }
  std::string_view rest = body.substr(1);
  // Tested before the stripping below: a 2.3 TIT2 body of 00 00 still gives a frame, while 00
  // alone gives none.
  if (rest.empty()) return false;
  // This decides whether an empty value survives. For a TXXX body 00 'a' 00 00, 2.3 strips the
  // rest to 'a', which the description uses up, and the frame is left out; 2.4 keeps one 00 after
  // the description, and so a value.
  if (major < 4) rest = stripTerminators(encoding, rest);
  if (id == "WXXX") {
    const Value description = decodeString(encoding, takeTerminated(encoding, rest));
    if (rest.empty()) return false;
    // The URL is read with encoding 0 whatever the encoding byte says; that byte covers only the
    // description.
    const std::string_view url = takeTerminated(0, rest);
    frame.key = "WXXX:" + keyText(description);
    frame.kind = FrameKind::Url;
    frame.url = decodeString(0, url);
    return true;
  }
  frame.kind = FrameKind::Text;
  if (id == "COMM" || id == "USLT") {
    if (rest.size() < 3) return false;
    const std::string language = latin1ToUtf8(rest.substr(0, 3));
    rest.remove_prefix(3);
    const Value description = decodeString(encoding, takeTerminated(encoding, rest));
    if (rest.empty()) return false;
    // The key has the description before the language, the reverse of their order in the body.
    frame.key = std::string(id) + ":" + keyText(description) + ":" + language;
    if (id == "USLT") {
      // Lyrics are one text, whatever it holds after its terminator.
      frame.values.push_back(decodeString(encoding, takeTerminated(encoding, rest)));
      return true;
    }
  } else if (id == "TXXX") {
    const Value description = decodeString(encoding, takeTerminated(encoding, rest));
    if (rest.empty()) return false;
    frame.key = "TXXX:" + keyText(description);
  } else {
    frame.key = std::string(id);
  }
  frame.values = decodeValues(major, encoding, rest, kMaxValues, limited);
  // A list of people is pairs (a role or instrument, then a name), a name
  // missing at the end empty, as the reference reads it.
  if (pairedValues(id) && frame.values.size() % 2 == 1) frame.values.emplace_back();
  return true;
}

std::size_t readPictureHead(std::uint8_t major, std::string_view head, std::uint64_t dataSize,
                            Frame& frame) {
  frame = Frame{};
  const bool whole = head.size() >= dataSize;
  std::string_view rest = head;
  // A field that cannot be completed means "give me more" (0) while the head is partial, and an
  // unreadable frame once all the data is there.
  const auto malformed = [&]() -> std::size_t {
    if (!whole) return 0;
    unreadable("APIC", head.size(), frame);
    return head.size();
  };
  if (rest.empty()) return malformed();
  const std::uint8_t encoding = byteAt(rest, 0);
  if (!knownEncoding(encoding)) {
    // Nothing more would help.
    unreadable("APIC", dataSize, frame);
    // At least 1 here, so it cannot be taken for the 0 that asks for more data.
    return head.size();
  }
  rest.remove_prefix(1);
  if (major == 2) {
    if (rest.size() < 3) return malformed();
    frame.mime = latin1ToUtf8(rest.substr(0, 3));
    rest.remove_prefix(3);
  } else {
    bool found = false;
    const std::string_view mime = takeTerminated(0, rest, &found);
    if (!found) return malformed();
    frame.mime = latin1ToUtf8(mime);
  }
  if (rest.empty()) return malformed();
  frame.pictureType = byteAt(rest, 0);
  rest.remove_prefix(1);
  if (rest.empty()) return malformed();  // not even an empty description
  bool found = false;
  const std::string_view description = takeTerminated(encoding, rest, &found);
  // With all the data present, a description without a terminator is accepted: it takes the
  // remaining bytes and leaves a picture of size 0.
  if (!found && !whole) return 0;
  frame.description = decodeString(encoding, description);
  frame.key = "APIC:" + keyText(frame.description);
  frame.kind = FrameKind::Picture;
  const std::size_t headLength = head.size() - rest.size();
  // Only the image bytes count. In 2.3, 00 'image/png' 00 03 00 is a head of 1 + 9 + 1 + 1 + 1 =
  // 13 bytes, so 513 bytes of data give size 500.
  frame.size = dataSize - headLength;
  return headLength;
}

}  // namespace id3sift::tag
