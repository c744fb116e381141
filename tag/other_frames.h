// Frames of other kinds than text, URL, comment and picture: their keys.
//
// The reference reader keys most of these kinds by some of their fields
// (PRIV:owner:data, UFID:owner, POPM:email, GEOB:description,
// SYLT:description:language, USER:language, LINK:frame:url:data, ...) and
// the rest (MCDI, ETCO, PCNT, OWNE, ...) by their ID; an ID it does not
// know it drops, and we key by the ID.
//
// readOtherBody reads a whole body (`id` its 2.3/2.4 ID, `major` the tag's
// version) into an Other frame of `body.size()` bytes, keyed as the
// reference keys it. ISO-8859-1 fields and binary data in a key are read
// one byte to one code point (U+0000 to U+00FF), as the reference reads
// them, so a key is well-formed UTF-8 whatever the bytes and tells every
// byte apart; an encoded description that does not decode is "base64:"
// and its bytes (tag/text_decode.h). A body without the fields its kind
// needs (cut short, an unknown encoding, a language that is not ASCII:
// what the reference does not read either) gives an Unreadable frame keyed
// by its ID; one whose text outside the key does not decode (which the
// reference drops) is Unreadable with its key. Pure, linear in the body,
// any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "tag/tag_record.h"

namespace id3sift::tag {

// Whether a frame of `id` is read by readOtherBody: a kind the reference
// knows that is not a text, URL, comment or picture frame. Any other is
// listed by its ID and size alone.
bool readsOtherBody(std::string_view id);

void readOtherBody(std::uint8_t major, std::string_view id, std::string_view body, Frame& frame);

}  // namespace id3sift::tag
