// Percent escapes over bytes: each safe set keeps exactly its bytes, hostile
// names come out with nothing a reader of the URI could take as syntax, and
// decoding gives the bytes back.

#include <CoreFoundation/CFPercentEscapes.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using Set = CFPercentSafeSet;

TEST(CFPercentEscapes, EachSetKeepsItsOwnBytesAndEscapesTheRest) {
  struct Case {
    std::string bytes;
    Set set;
    std::string encoded;
  } cases[] = {
      {"AZaz09-._~", Set::kUnreserved, "AZaz09-._~"},
      {"/home/a b/c", Set::kUnreserved, "%2Fhome%2Fa%20b%2Fc"},
      {"/home/a b/c", Set::kFileURIPath, "/home/a%20b/c"},
      {"/home/a b/c", Set::kURLPath, "/home/a%20b/c"},
      // A name that would end the path or start a query or fragment.
      {"/t/100%?#x", Set::kFileURIPath, "/t/100%25%3F%23x"},
      {"/t/100%?#x", Set::kURLPath, "/t/100%25%3F%23x"},
      // The sub-delimiters: kept in a URL's path (";" but for a URL object's).
      {"!$&'()*+,;=:@", Set::kURLPath, "!$&'()*+,;=:@"},
      {"!$&'()*+,;=:@", Set::kURLObjectPath, "!$&'()*+,%3B=:@"},
      {"!$&'()*+,;=:@", Set::kFileURIPath, "%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%40"},
      // A query value: "&" and "=" would start another pair.
      {"a&path=/etc", Set::kUnreserved, "a%26path%3D%2Fetc"},
      // Line breaks, a tab, a NUL and bytes that are no UTF-8, upper-case hex.
      {std::string("a\nb\r\t\0z", 7), Set::kFileURIPath, "a%0Ab%0D%09%00z"},
      {"\xff\xfe/\x80", Set::kFileURIPath, "%FF%FE/%80"},
      {"caf\xc3\xa9", Set::kURLPath, "caf%C3%A9"},
      {"", Set::kURLPath, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CFPercentEncode(c.bytes, c.set), c.encoded) << c.encoded;
    std::string back;
    ASSERT_TRUE(CFPercentDecode(c.encoded, back)) << c.encoded;
    EXPECT_EQ(back, c.bytes) << c.encoded;
  }
}

TEST(CFPercentEscapes, EveryByteRoundTripsThroughEverySet) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  for (Set set : {Set::kUnreserved, Set::kFileURIPath, Set::kURLPath, Set::kURLObjectPath}) {
    const std::string encoded = CFPercentEncode(all, set);
    for (const char c : encoded) {
      EXPECT_GT(static_cast<unsigned char>(c), 0x20);  // nothing a reader splits at
      EXPECT_LT(static_cast<unsigned char>(c), 0x7f);
    }
    std::string back;
    ASSERT_TRUE(CFPercentDecode(encoded, back));
    EXPECT_EQ(back, all);
  }
}

TEST(CFPercentEscapes, DecodingRefusesAMalformedEscape) {
  struct Case {
    const char *text;
    bool decodes;
    std::string bytes;
  } cases[] = {
      {"a%2fb%2F", true, "a/b/"},  // either case of hex
      {"%", false, ""},
      {"ab%4", false, ""},
      {"%g0", false, ""},
      {"%0g", false, ""},
      {"plain", true, "plain"},
  };
  for (const Case &c : cases) {
    std::string bytes;
    EXPECT_EQ(CFPercentDecode(c.text, bytes), c.decodes) << c.text;
    if (c.decodes) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

}  // namespace
