// Base64 coders: Python's base64 texts for lengths 0 to 300 in every form,
// round trips, and the lenient decoding (missing padding, another pad
// character, invalid units, units of 128 and more).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VectorFile.h"
#include "qz_base64.h"

namespace {

// Gives one wchar_t per char. That is enough for base64 text, which is plain ASCII; a signed char
// above 0x7F would be sign-extended.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(Base64, EncodesAndDecodesPythonVectorsInEveryForm) {
  const auto vectors = testvec::Load("b64");
  // The lengths 0 to 300 make 301 vectors. The fatal check stops the test here, because an empty
  // list would skip the loop and pass without checking anything.
  ASSERT_EQ(vectors.size(), 301u) << "vectors.txt missing or incomplete";
  const CQZ_Base64Encoder enc;
  const CQZ_Base64Decoder dec;
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.length);
    const auto msg = testvec::Message(v.length);
    const int n = static_cast<int>(v.expected.size());
    // A null output pointer asks for the length alone. The cast is needed to choose between the
    // char and the wchar_t overload.
    EXPECT_EQ(enc.Encode(msg.data(), v.length, static_cast<char*>(nullptr)), n);
    EXPECT_EQ(enc.Encode(msg.data(), v.length, static_cast<wchar_t*>(nullptr)), n);
    // Sized to exactly n units, since the raw pointer forms report n and the text is compared
    // whole, with no terminator counted.
    std::string narrow(n, '?');
    std::wstring wide(n, L'?');
    EXPECT_EQ(enc.Encode(msg.data(), v.length, &narrow[0]), n);
    EXPECT_EQ(enc.Encode(msg.data(), v.length, &wide[0]), n);
    EXPECT_EQ(narrow, v.expected);
    EXPECT_EQ(wide, Widen(v.expected));

    CQZ_ByteSpan span{reinterpret_cast<const char*>(msg.data()), v.length};
    // The preset texts show that encoding nothing leaves the target as it was: for length 0 the
    // result is 0 and "unchanged" must still be there.
    CQZ_WideText wideText(L"unchanged");
    CQZ_ByteText byteText("unchanged");
    EXPECT_EQ(enc.Encode(span, wideText), n);
    EXPECT_EQ(enc.Encode(span, byteText), n);
    EXPECT_EQ(std::wstring(wideText.GetString()), n ? Widen(v.expected) : L"unchanged");
    EXPECT_EQ(std::string(byteText.GetString()), n ? v.expected : "unchanged");

    // The extra byte is a guard at index v.length. It also keeps data() non-null for length 0,
    // where a null pointer would turn the call into a length query.
    std::vector<uint8_t> back(v.length + 1, 0xEE);
    EXPECT_EQ(dec.Decode(v.expected.data(), n, static_cast<uint8_t*>(nullptr)), v.length);
    EXPECT_EQ(dec.Decode(v.expected.data(), n, back.data()), v.length);
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), back.begin()));
    EXPECT_EQ(back[v.length], 0xEE) << "wrote past the decoded length";
    const std::wstring w = Widen(v.expected);
    EXPECT_EQ(dec.Decode(w.data(), n, back.data()), v.length);
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), back.begin()));

    CQZ_ByteText fromWide("unchanged"), fromUtf8("unchanged");
    EXPECT_EQ(dec.Decode(CQZ_WideSpan{w.data(), n}, fromWide), v.length);
    EXPECT_EQ(dec.Decode(CQZ_ByteSpan{v.expected.data(), n}, fromUtf8), v.length);
    const std::string expectText = v.length ? std::string(msg.begin(), msg.end()) : "unchanged";
    // Built from pointer and length, so that a zero byte in the decoded message does not cut the
    // comparison short.
    EXPECT_EQ(std::string(fromWide.GetString(), fromWide.GetLength()), expectText);
    EXPECT_EQ(std::string(fromUtf8.GetString(), fromUtf8.GetLength()), expectText);
  }
}

TEST(Base64, RoundTripsEveryLengthUpTo64WithAndWithoutPadding) {
  const CQZ_Base64Encoder enc;
  const CQZ_Base64Decoder dec;
  for (int len = 0; len <= 64; ++len) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> msg(len);
    // The cast wraps modulo 256, so the values run through high and low bytes: i = 7 gives 255 -
    // 259 = -4, stored as 252.
    for (int i = 0; i < len; ++i) msg[i] = static_cast<uint8_t>(255 - i * 37);
    CQZ_WideText text;
    const int n = enc.Encode(CQZ_ByteSpan{reinterpret_cast<const char*>(msg.data()), len}, text);
    // Each started group of three bytes takes four characters: len 4 gives 4 * (6 / 3) = 8.
    EXPECT_EQ(n, 4 * ((len + 2) / 3));
    CQZ_ByteText back;
    EXPECT_EQ(dec.Decode(text.AsSpan(), back), len);
    EXPECT_EQ(std::string(back.GetString(), back.GetLength()), std::string(msg.begin(), msg.end()));
    // The same text with its padding removed decodes to the same bytes.
    int unpadded = n;
    while (unpadded > 0 && text.GetString()[unpadded - 1] == L'=') --unpadded;
    // One byte more than needed, so that data() is not null when len is 0.
    std::vector<uint8_t> out(len + 1);
    // For len 1 the text has 4 characters, 2 of them padding; the remaining 2 must still give one
    // byte.
    EXPECT_EQ(dec.Decode(text.GetString(), unpadded, out.data()), len);
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), out.begin()));
  }
}

// One input text, the pad character given to the decoder's constructor, and the exact bytes
// expected.
struct DecodeCase {
  const wchar_t* text;
  wchar_t pad;
  std::vector<uint8_t> bytes;
};

TEST(Base64, DecodesLeniently) {
  // The invalid value 255 is not cut to six bits. "QQ==" with pad "*" has the values 16, 16, 255,
  // 255: the second byte is 16 << 4 | 255 >> 2, whose low eight bits are 0x3F, and not 0x0F. In "Q
  // Q=" the first byte is 16 << 2 | 255 >> 4 = 0x4F and the second 255 << 4 | 16 >> 2, cut to
  // 0xF4.
  const DecodeCase cases[] = {
      {L"QQ==", L'=', {0x41}},
      {L"QQ", L'=', {0x41}},
      {L"QUI=", L'=', {0x41, 0x42}},
      {L"QUJD", L'=', {0x41, 0x42, 0x43}},
      // Five characters: three bytes, then the lone fifth value shifted by two.
      {L"QUJDR", L'=', {0x41, 0x42, 0x43, 17 << 2}},
      // Another pad: its trailing units are stripped, a trailing "=" is an
      // invalid unit (value 255) whose bits come out set.
      {L"QQ**", L'*', {0x41}},
      {L"QQ==", L'*', {0x41, 0x3F, 0xFF}},
      // Invalid units inside the text feed all-ones bits.
      {L"Q Q=", L'=', {0x4F, 0xF4}},
      // 0xC1 is read by its low seven bits: like "A".
      {L"\x00C1\x00C1\x00C1\x00C1", L'=', {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
    const CQZ_Base64Decoder dec(c.pad);
    const int n = static_cast<int>(wcslen(c.text));
    EXPECT_EQ(dec.Decode(c.text, n, nullptr), static_cast<int>(c.bytes.size()));
    std::vector<uint8_t> out(c.bytes.size() + 1, 0xEE);
    EXPECT_EQ(dec.Decode(c.text, n, out.data()), static_cast<int>(c.bytes.size()));
    // Drops the spare last element so that the vectors can be compared by size and content at
    // once.
    out.pop_back();
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(Base64, EightBitFormIgnoresTheConfigurationAndRefusesHighCharacters) {
  const CQZ_Base64Decoder dec(L'*');
  uint8_t out[4] = {};
  // The wide form with the same pad gives three bytes for this text, as the table in
  // DecodesLeniently shows.
  EXPECT_EQ(dec.Decode("QQ==", 4, out), 1);  // "=" is still the pad
  EXPECT_EQ(out[0], 0x41);
  const char high[] = "\xC1\xC1\xC1\xC1";
  // Here 0xC1 counts as invalid and feeds set bits, so the three bytes are 0xFF. The wide form
  // reads the same value as "A" and gives zeros.
  EXPECT_EQ(dec.Decode(high, 4, out), 3);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0xFF);

  const CQZ_Base64Encoder enc(L'*');
  // Both arrays hold exactly four units without a terminator, which is why the strings below are
  // built with an explicit length.
  char narrow[4];
  wchar_t wide[4];
  const uint8_t one = 0x41;
  EXPECT_EQ(enc.Encode(&one, 1, narrow), 4);
  EXPECT_EQ(std::string(narrow, 4), "QQ==");
  EXPECT_EQ(enc.Encode(&one, 1, wide), 4);
  EXPECT_EQ(std::wstring(wide, 4), L"QQ**");
}

TEST(Base64, NothingToDoLeavesOutputAlone) {
  const CQZ_Base64Encoder enc;
  const CQZ_Base64Decoder dec;
  CQZ_WideText wide(L"keep");
  CQZ_ByteText bytes("keep");
  EXPECT_EQ(enc.Encode(CQZ_ByteSpan{"x", 0}, wide), 0);
  // A negative length is treated like an empty span.
  EXPECT_EQ(enc.Encode(CQZ_ByteSpan{"x", -3}, bytes), 0);
  // With its padding stripped, the text has nothing left to decode. The same target is used up to
  // the null span below, so one look at it afterwards covers these calls.
  EXPECT_EQ(dec.Decode(CQZ_WideSpan{L"====", 4}, bytes), 0);
  EXPECT_EQ(dec.Decode(CQZ_ByteSpan{"==", 2}, bytes), 0);
  // A null pointer counts as empty even though the length says 8.
  EXPECT_EQ(dec.Decode(CQZ_WideSpan{nullptr, 8}, bytes), 0);
  EXPECT_EQ(std::wstring(wide.GetString()), L"keep");
  EXPECT_EQ(std::string(bytes.GetString()), "keep");
  uint8_t out = 0x5A;
  EXPECT_EQ(dec.Decode(L"==", 2, &out), 0);
  EXPECT_EQ(dec.Decode("", 0, &out), 0);
  EXPECT_EQ(out, 0x5A);
}

}  // namespace
