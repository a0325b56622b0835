/*
 * Checks that disc::encode_utf8 and disc::decode_utf8 round-trip one character of each encoded
 * length. It also checks that decoding turns malformed input into U+FFFD, one for each byte of the
 * bad sequence in every case shown.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, RoundTripsEveryEncodingLength) {
    // One code point each of one, two, three and four UTF-8 bytes, in that order.
    const std::u32string text = U"A\u00e9\u4e2d\U0001F600";
    const std::string encoded = disc::encode_utf8(text);
    EXPECT_EQ(encoded, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(disc::decode_utf8(encoded), text);
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        const char* input;
        std::u32string expected;
    };
    const Case cases[] = {
        {"\xC3", U"\uFFFD"},                 // truncated two-byte sequence
        {"a\xE4\xB8", U"a\uFFFD\uFFFD"},     // truncated three-byte sequence
        {"\xC0\xAF", U"\uFFFD\uFFFD"},       // overlong '/'
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // surrogate
        {"\xFF" "b", U"\uFFFDb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disc::decode_utf8(c.input), c.expected) << c.input;
}

} // namespace
