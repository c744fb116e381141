#include "audio/first_frame.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/test_frames.h"

namespace id3sift::audio {
namespace {

using namespace testing;

std::optional<FirstFrame> find(const Bytes& bytes) { return findFirstFrame(bytes, bytes.size()); }

// A stray header: valid bits, junk where its successor would be.
Bytes stray() { return frame(417, 0x01); }

TEST(FirstFrame, PlacesWhereTheStreamStarts) {
  const struct {
    const char* name;
    Bytes before;
  } cases[] = {
      {"at once", {}},
      {"after zero padding", junk(3000, 0x00)},
      {"after junk", junk(5000, 0x01)},
      {"after a stray header", stray()},
      {"after a stray 0xFF in a tag's tail", {'T', 'E', 'X', 'T', 0xFF, 0xFB, 0x90}},
      {"after a header chained to one more", frames(2)},
      {"after a header chained to two more", frames(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.before;
    append(bytes, junk(10));
    const std::size_t start = bytes.size();
    append(bytes, frames(6));
    const auto found = find(bytes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, start);
    EXPECT_FALSE(found->sketchy);
    EXPECT_FALSE(found->vbr);
  }
}

TEST(FirstFrame, FourHeadersInARowWinOverALaterVbrHeader) {
  Bytes bytes = frames(4);  // junk follows them, yet they are taken
  append(bytes, junk(100));
  append(bytes, xingFrame(Xing{}));
  const auto found = find(bytes);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->offset, 0u);
  EXPECT_FALSE(found->sketchy);
  EXPECT_FALSE(found->vbr);
}

TEST(FirstFrame, AVbrHeaderVouchesForAFrameAlone) {
  Bytes bytes = frames(2);  // chained once only: a weaker candidate first
  append(bytes, junk(50));
  const std::size_t start = bytes.size();
  const Bytes x = xingFrame(Xing{});
  bytes.insert(bytes.end(), x.begin(), x.begin() + 200);  // half a frame, then the end
  const auto found = find(bytes);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->offset, start);
  EXPECT_FALSE(found->sketchy);
  ASSERT_TRUE(found->vbr);
  EXPECT_EQ(found->vbr->kind, VbrKind::Xing);
}

TEST(FirstFrame, WithoutFourInARowTheFirstChainedHeaderIsSketchy) {
  Bytes bytes = junk(20);
  append(bytes, frames(2));  // two headers in a row, then junk
  append(bytes, junk(100));
  append(bytes, frames(3));  // three in a row, then the end
  const auto found = find(bytes);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->offset, 20u);
  EXPECT_TRUE(found->sketchy);
}

TEST(FirstFrame, AHeaderNeedsASuccessorInTheBytesGiven) {
  const Bytes one = frame();
  EXPECT_FALSE(find(one));  // the file's last frame, alone
  Bytes withJunk = one;
  append(withJunk, junk(1000));
  EXPECT_FALSE(find(withJunk));
  Bytes withHeader = one;
  append(withHeader, header());
  const auto found = find(withHeader);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->sketchy);
  withHeader.pop_back();  // three bytes of a successor are none
  EXPECT_FALSE(find(withHeader));

  // A successor past the view is not counted, even when the file goes on.
  const Bytes two = frames(2);
  EXPECT_FALSE(findFirstFrame(std::span(two).first(417), 100000));
}

TEST(FirstFrame, SearchesOnlyTheWindow) {
  for (const std::size_t lead : {kSearchWindow - 1, kSearchWindow}) {
    SCOPED_TRACE(lead);
    Bytes bytes = junk(lead);
    append(bytes, frames(8));
    const auto found = find(bytes);
    EXPECT_EQ(found.has_value(), lead < kSearchWindow);
  }
  EXPECT_GE(kSearchWindow, 8192u);
  EXPECT_LE(kSearchWindow + kChainRoom, kAudioReadSize);
}

TEST(FirstFrame, FindsNoAudioInJunk) {
  EXPECT_FALSE(find({}));
  EXPECT_FALSE(find(junk(kAudioReadSize, 0x00)));
  EXPECT_FALSE(find(junk(kAudioReadSize, 0xFF)));
  Bytes headers;  // stray headers, each followed by junk
  for (int i = 0; i < 40; ++i) append(headers, stray());
  for (std::size_t at = 417; at < headers.size(); at += 417) headers[at] = 0x01;
  EXPECT_FALSE(find(headers));
}

// Every prefix of a stream with a VBRI header, junk and stray headers, in a
// heap block of its own size, so that AddressSanitizer sees any read past it.
TEST(FirstFrame, TruncatedInputIsNeverReadPast) {
  Bytes stream = stray();
  append(stream, vbriFrame(Vbri{}));
  append(stream, frames(3));
  append(stream, xingFrame(Xing{}));
  for (std::size_t n = 0; n <= stream.size(); ++n) {
    auto block = std::make_unique<std::uint8_t[]>(n + 1);
    std::copy_n(stream.begin(), n, block.get());
    const auto found = findFirstFrame(std::span<const std::uint8_t>(block.get(), n), n);
    if (found) {
      EXPECT_LT(found->offset, n);
    }
  }
}

}  // namespace
}  // namespace id3sift::audio
