/*
 * Pins the wire format from both ends: values are encoded and compared with hand-written bytes,
 * and those bytes are decoded and compared with the values. B, Cat and FrameBytes build the bytes
 * without the codec, so a mistake shared by encoder and decoder still shows. Encode, Decode and
 * DecodeError wrap the codec calls and turn an unexpected result into a test failure. The other
 * tests check error texts, the limits on length, count and depth, and what the caller's buffer,
 * table or frame holds after a refusal. FrameDecoder is driven by Feed, then by Next until it
 * stops returning Ready.
 */
#include "protocol/codes.h"
#include "protocol/wire.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <thread>

namespace orvel::wire {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// Takes ints so that hex numbers, characters and shifted lengths can stand in one list without
// casts. Each is cut to its low 8 bits, so a value above 255 would lose its upper part silently.
ByteVec B(std::initializer_list<int> bytes) {
    ByteVec v;
    for (int b : bytes) v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

ByteVec Cat(std::initializer_list<ByteVec> parts) {
    ByteVec v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// A whole frame from its type and body bytes, with the right length prefix.
ByteVec FrameBytes(const ByteVec& type_and_body) {
    // The length counts the type byte and the body but not its own four bytes, and goes out lowest
    // byte first: a body of B({0x02, 0x01}) gets the prefix 02 00 00 00. The last shift needs no
    // mask because n is an unsigned 32-bit value.
    const auto n = static_cast<std::uint32_t>(type_and_body.size());
    return Cat({B({static_cast<int>(n & 0xff), static_cast<int>((n >> 8) & 0xff), static_cast<int>((n >> 16) & 0xff),
                   static_cast<int>(n >> 24)}),
                type_and_body});
}

ByteVec Encode(const Frame& f) {
    ByteVec out;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the test goes on with whatever is in the buffer, so a mismatch reported
    // later may only be a consequence.
    EXPECT_TRUE(EncodeFrame(f, out, &error)) << error;
    return out;
}

std::string DecodeError(const ByteVec& bytes) {
    Frame f;
    std::string error;
    // If the bytes decode after all, the failure is recorded here and the comparison of the
    // returned text most likely fails too; the first message is the one to read.
    EXPECT_FALSE(DecodeFrame(bytes, f, error)) << "decoded what should be malformed";
    return error;
}

Frame Decode(const ByteVec& bytes) {
    Frame f;
    std::string error;
    // The check sits inside the helper, so a caller may drop the returned frame and still test
    // that the bytes decode, as the length limit test does.
    EXPECT_TRUE(DecodeFrame(bytes, f, error)) << error;
    return f;
}

TEST(Wire, TheUpdatePositionExampleIsByteExact) {
    Request q;
    // Inside orvel::wire the plain name Request means the frame struct, so the enum of operation
    // codes has to be written with its outer namespace.
    q.operation = static_cast<std::uint8_t>(orvel::Request::Update_Position);
    q.params.Set(Params::Position_X, 1.5f).Set(Params::Position_Y, 0.0f).Set(Params::Position_Z, -2.0f);
    // 0x17 is 23: type, operation and flags take 3 bytes, the entry count 2, and three entries of
    // 6 bytes (key, tag 0x03, four value bytes) take 18. 1.5f is 0x3fc00000 and so appears as 00
    // 00 c0 3f.
    const ByteVec expected = B({0x17, 0x00, 0x00, 0x00, 0x03, 0x24, 0x00, 0x03, 0x00, 0x3a, 0x03, 0x00, 0x00, 0xc0,
                                0x3f, 0x3b, 0x03, 0x00, 0x00, 0x00, 0x00, 0x3c, 0x03, 0x00, 0x00, 0x00, 0xc0});
    EXPECT_EQ(Encode(q), expected);
    EXPECT_EQ(std::get<Request>(Decode(expected)), q);
    // The request encoder without a Frame appends the same bytes after what is there.
    ByteVec appended = B({0xaa});
    ASSERT_TRUE(EncodeRequest(q.operation, false, q.params, appended));
    EXPECT_EQ(appended, Cat({B({0xaa}), expected}));
    ByteVec refused = B({0xaa});
    std::string error;
    // The limit is compared with the length field, 23, and not with the 27 bytes that the frame
    // takes in the buffer with its prefix. The 0xaa already there must survive the refusal alone,
    // with no half-written frame behind it.
    EXPECT_FALSE(EncodeRequest(q.operation, false, q.params, refused, &error, 22)) << "one byte over the limit";
    EXPECT_EQ(refused, B({0xaa}));
    EXPECT_EQ(error, "frame of 23 bytes exceeds the limit of 22");
}

// One value with its expected bytes. The entry count and the key are left out of encoded, since
// the test puts the same three bytes in front of each case.
struct ValueVector {
    const char* name;
    Value value;
    ByteVec encoded; // tag and value
};

TEST(Wire, EachValueTypeHasItsExactEncoding) {
    ParamTable nested;
    nested.Set(Params::Position_X, 1);
    // Numbers and sizes go lowest byte first, while a GUID keeps the order of its text. A string's
    // size counts bytes, not letters: the two Cyrillic letters give 4. The tag follows the type of
    // the value and not the key, which is why Position_X holds an int32 here and a float32 in the
    // position example.
    const std::vector<ValueVector> cases = {
        {"int32", std::int32_t{-5}, B({0x01, 0xfb, 0xff, 0xff, 0xff})},
        {"int64", std::int64_t{0x0102030405060708}, B({0x02, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01})},
        {"float32", 1.5f, B({0x03, 0x00, 0x00, 0xc0, 0x3f})},
        {"float64", -2.0, B({0x04, 0, 0, 0, 0, 0, 0, 0, 0xc0})},
        {"bool", true, B({0x05, 0x01})},
        {"string", std::string("Да"), B({0x06, 0x04, 0, 0, 0, 0xd0, 0x94, 0xd0, 0xb0})},
        {"empty string", std::string(), B({0x06, 0, 0, 0, 0})},
        {"bytes", Bytes{1, 2}, B({0x07, 0x02, 0, 0, 0, 0x01, 0x02})},
        {"guid", *Guid::Parse("00112233-4455-6677-8899-aabbccddeeff"),
         B({0x08, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff})},
        {"table", Value(nested), B({0x09, 0x01, 0x00, 0x3a, 0x01, 0x01, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        ParamTable t;
        t.SetValue(std::uint8_t{200}, c.value);
        // A table opens with its entry count in two bytes, here 01 00, and each entry with its key
        // byte. Key 200 lies above 127, so a key treated as signed on the way would not come back
        // equal.
        const ByteVec expected = Cat({B({0x01, 0x00, 200}), c.encoded});
        ByteVec out;
        ASSERT_TRUE(EncodeTable(t, out)) << c.name;
        EXPECT_EQ(out, expected) << c.name;
        ParamTable back;
        std::string error;
        // Decodes the hand-written bytes rather than the encoder's output, so the decoder is
        // tested against the format itself.
        ASSERT_TRUE(DecodeTable(expected, back, error)) << c.name << ": " << error;
        EXPECT_EQ(back, t) << c.name;
    }
}

TEST(Wire, EveryFrameTypeHasItsExactEncoding) {
    Response r;
    r.operation = 2;
    r.return_code = -2;
    r.debug_message = "ok";
    Event e;
    e.code = 5;
    e.params.Set(std::uint8_t{1}, false);
    // The type bytes run from 0x01 to 0x08 in the order of the list. The return code is a signed
    // 16-bit number, so -2 becomes fe ff; an empty table is its zero count, two bytes; and the
    // true in the Request sets flag bit 0x01.
    const std::vector<std::pair<Frame, ByteVec>> cases = {
        {Hello{1, "OrvelGame"}, FrameBytes(B({0x01, 0x01, 9, 0, 0, 0, 'O', 'r', 'v', 'e', 'l', 'G', 'a', 'm', 'e'}))},
        {Welcome{1}, FrameBytes(B({0x02, 0x01}))},
        {Request{33, true, {}}, FrameBytes(B({0x03, 33, 0x01, 0, 0}))},
        {r, FrameBytes(B({0x04, 2, 0xfe, 0xff, 2, 0, 0, 0, 'o', 'k', 0, 0}))},
        {e, FrameBytes(B({0x05, 5, 1, 0, 1, 0x05, 0}))},
        {Ping{0x01020304}, FrameBytes(B({0x06, 4, 3, 2, 1}))},
        {Pong{7}, FrameBytes(B({0x07, 7, 0, 0, 0}))},
        {Bye{ByeReason::UserLimit}, FrameBytes(B({0x08, 2}))},
    };
    for (const auto& [frame, bytes] : cases) {
        const char* name = ToString(TypeOf(frame));
        EXPECT_EQ(Encode(frame), bytes) << name;
        EXPECT_EQ(Decode(bytes), frame) << name;
    }
}

// A REQUEST whose frame length (type + body) is exactly `length`: one byte-array value fills it.
ByteVec RequestOfLength(std::uint32_t length) {
    // The sum is 11, so a length of 1048576 leaves 1048565 bytes for the array. The length must be
    // at least 11: the subtraction below is unsigned and would wrap to a huge size.
    const std::uint32_t overhead = 1 + 1 + 1 + 2 + 1 + 1 + 4; // type, op, flags, count, key, tag, size
    Request q;
    q.operation = 1;
    q.params.Set(std::uint8_t{1}, Bytes(length - overhead, 0xab));
    ByteVec out;
    // Passing length as the limit as well makes the encoder refuse a frame even one byte longer,
    // which guards the overhead sum against being too small.
    EXPECT_TRUE(EncodeFrame(q, out, nullptr, length));
    return out;
}

TEST(Wire, FrameLengthLimitIsEnforcedOnBothSides) {
    const ByteVec at_limit = RequestOfLength(kMaxFrameLength);
    // The four extra bytes are the length prefix, which the limit does not count.
    ASSERT_EQ(at_limit.size(), kMaxFrameLength + 4);
    Decode(at_limit);

    Request over;
    // The array alone is as long as the whole frame may be, so with its 11 bytes of overhead the
    // frame is over the limit.
    over.params.Set(std::uint8_t{1}, Bytes(kMaxFrameLength, 0));
    ByteVec out{9};
    std::string error;
    EXPECT_FALSE(EncodeFrame(over, out, &error));
    EXPECT_EQ(out, ByteVec{9}) << "a refused frame leaves the buffer as it was";
    EXPECT_NE(error.find("exceeds the limit"), std::string::npos) << error;

    // The decoder refuses an oversized length from the prefix alone, before the body arrives.
    FrameDecoder d;
    const std::uint32_t n = kMaxFrameLength + 1;
    // 1048577 is 0x00100001, so the fourth prefix byte is 0 and can be written as such. Only these
    // four bytes are fed: a decoder that waited for the body would answer NeedMore here instead of
    // Error.
    d.Feed(B({static_cast<int>(n & 0xff), static_cast<int>((n >> 8) & 0xff), static_cast<int>((n >> 16) & 0xff), 0}));
    Frame f;
    EXPECT_EQ(d.Next(f), FrameDecoder::Status::Error);
    EXPECT_EQ(d.error(), "frame length 1048577 exceeds the limit of 1048576");

    // A frame holds at least its type byte, so a length of 0 is an error and not an empty frame to
    // skip.
    EXPECT_EQ(DecodeError(B({0, 0, 0, 0})), "frame length 0");
}

// A table of `count` int32 entries with keys 0..count-1, with the count field written as given.
ByteVec TableBytes(int count_field, int entries) {
    // The count is written apart from the real number of entries so that the two can disagree. It
    // goes lowest byte first: 256 becomes 00 01.
    ByteVec v = B({count_field & 0xff, count_field >> 8});
    // Each entry takes 6 bytes: key, int32 tag and a value of 0. The key is one byte, so more than
    // 256 entries would start again at key 0.
    for (int k = 0; k < entries; ++k) v.insert(v.end(), {static_cast<std::uint8_t>(k), 0x01, 0, 0, 0, 0});
    return v;
}

ParamTable Nested(int depth) {
    ParamTable t;
    t.Set(std::uint8_t{1}, 1);
    // Depth counts the outermost table too: Nested(1) runs this loop zero times and is a flat
    // table, and Nested(3) wraps it twice, each time under key 2.
    for (int d = 1; d < depth; ++d) {
        ParamTable outer;
        outer.Set(std::uint8_t{2}, t);
        t = std::move(outer);
    }
    return t;
}

TEST(Wire, TableCountAndDepthLimits) {
    ParamTable t;
    std::string error;
    ASSERT_TRUE(DecodeTable(TableBytes(256, 256), t, error)) << error;
    EXPECT_EQ(t.size(), 256u);
    // A key is one byte, so 256 entries already use up all keys from 0 to 255.
    EXPECT_FALSE(DecodeTable(TableBytes(257, 256), t, error));
    EXPECT_EQ(error, "table count 257 exceeds 256");
    // Two entries leave 12 bytes after the count, far too few for 100 entries, so the count itself
    // is blamed. Three entries could still fit in 12 bytes, as three bools take 9, so the next
    // case gets past that check and fails when the third key is read.
    EXPECT_FALSE(DecodeTable(TableBytes(100, 2), t, error));
    EXPECT_EQ(error, "table count 100 points past the end of the frame");
    EXPECT_FALSE(DecodeTable(TableBytes(3, 2), t, error));
    EXPECT_EQ(error, "entry key is cut short by the end of the frame");

    ParamTable big;
    for (int k = 0; k < 256; ++k) big.Set(static_cast<std::uint8_t>(k), k);
    ByteVec out;
    EXPECT_TRUE(EncodeTable(big, out));
    // The added entry is the 257th and also repeats key 0. Either rule is enough for a refusal, so
    // the check below asks for the failure and not for a certain message.
    big.AppendUnchecked(0, 1);
    EXPECT_FALSE(EncodeTable(big, out, &error));

    ByteVec deep;
    ASSERT_TRUE(EncodeTable(Nested(16), deep, &error)) << error;
    ASSERT_TRUE(DecodeTable(deep, t, error)) << error;
    EXPECT_EQ(t, Nested(16));
    EXPECT_FALSE(EncodeTable(Nested(17), deep, &error));
    // Hand-built 17 levels: each level is one entry holding a table.
    ByteVec too_deep;
    // Sixteen rounds of count 1, key 2 and table tag open sixteen tables; the two zero bytes after
    // the loop are the empty seventeenth. The encoder refuses this depth, so the bytes have to be
    // written by hand.
    for (int d = 1; d < 17; ++d) too_deep.insert(too_deep.end(), {1, 0, 2, 0x09});
    too_deep.insert(too_deep.end(), {0, 0});
    EXPECT_FALSE(DecodeTable(too_deep, t, error));
    EXPECT_EQ(error, "tables nested deeper than 16");
}

// One malformed frame and the exact text the decoder must give for it. The bytes carry no length
// prefix; FrameBytes adds a correct one, so the fault under test lies in the type or body.
struct MalformedCase {
    const char* what;
    ByteVec type_and_body;
    const char* error;
};

// Reference: decode one code point the long way and judge it by its value.
bool ReferenceUtf8(const ByteVec& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t c = s[i];
        std::size_t len;
        std::uint32_t cp;
        // The high bits of the lead byte give the length, and the rest are the first bits of the
        // code point. A continuation byte (0x80 to 0xBF) in lead position, and anything from 0xF8
        // up, matches no branch and is refused.
        if (c < 0x80) len = 1, cp = c;
        else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1Fu;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0Fu;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07u;
        else return false;
        // Written as a subtraction because i is below the size here, so it cannot wrap; the loop
        // that follows may then read len bytes.
        if (s.size() - i < len) return false;
        // Each further byte must have the form 10xxxxxx and adds six bits: d0 94 starts as 0x10,
        // and (0x10 << 6) | 0x14 gives 0x414.
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        // The smallest code point that needs each length, indexed by that length. A smaller one is
        // overlong: c0 80 decodes to 0, below 0x80. The same condition refuses surrogates (ed a0
        // 80 is 0xD800) and values past the end (f4 90 80 80 is 0x110000).
        const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

TEST(Wire, Utf8CheckAgreesWithDecodingEveryShortSequence) {
    // Every one-, two- and three-byte string, and four-byte ones over every lead and second byte,
    // each alone and behind eight ASCII bytes (the word-at-a-time path).
    const std::uint8_t tails[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0, 0xFF};
    std::size_t checked = 0;
    // An ASSERT inside a lambda returns from the lambda only, so after a mismatch the loops go on
    // with the next sequence, and that one is not counted in checked.
    auto check = [&](const ByteVec& s) {
        ByteVec padded(8, 'a');
        padded.insert(padded.end(), s.begin(), s.end());
        const bool want = ReferenceUtf8(s);
        ASSERT_EQ(IsValidUtf8(s.data(), s.size()), want) << testing::PrintToString(s);
        ASSERT_EQ(IsValidUtf8(padded.data(), padded.size()), want) << testing::PrintToString(s);
        ++checked;
    };
    for (int a = 0; a < 256; ++a) {
        check(B({a}));
        for (int b = 0; b < 256; ++b) {
            check(B({a, b}));
            // Three-byte strings over every value are kept to leads from 0xE0 up, as all leads
            // would give over 16 million. After an ASCII lead no third byte is tried, because the
            // reference then starts afresh at the next byte.
            if (a >= 0xE0) // three-byte leads over every second and third byte
                for (int c = 0; c < 256; ++c) check(B({a, b, c}));
            else if (a >= 0x80) // other leads with a few third bytes
                for (std::uint8_t c : tails) check(B({a, b, c}));
            if (a >= 0xF0)
                for (std::uint8_t c : tails)
                    for (std::uint8_t d : tails) check(B({a, b, c, d}));
        }
    }
    // Guards against loops that quietly skip their work. As written they make 2,621,696 checks, of
    // which 2,097,152 are the three-byte strings with leads from 0xE0.
    EXPECT_GT(checked, 2'000'000u);
}

TEST(Wire, MalformedFramesNameWhatIsWrong) {
    // Type, operation and flags of a valid REQUEST. The cases append the table that follows, so
    // decoding gets past the header and stops inside the parameters.
    const ByteVec req = B({0x03, 1, 0});
    // Many cases sit one step past a legal value: value tag 0x0a after 0x09, frame type 0x09 after
    // 0x08. The size 0xffffffff would wrap if it were added to a 32-bit position, so it checks
    // that sizes are compared with the bytes left, here 0.
    const std::vector<MalformedCase> cases = {
        {"bool above 1", Cat({req, B({1, 0, 7, 0x05, 2})}), "bool value 2 at key 7"},
        {"bool 1 is fine but repeated key", Cat({req, B({2, 0, 7, 0x05, 1, 7, 0x05, 0})}), "repeated key 7"},
        {"unknown value tag", Cat({req, B({1, 0, 7, 0x0a, 0})}), "unknown value tag 0x0a at key 7"},
        {"overlong UTF-8", Cat({req, B({1, 0, 7, 0x06, 2, 0, 0, 0, 0xc0, 0x80})}), "string is not valid UTF-8 at key 7"},
        {"UTF-16 surrogate", Cat({req, B({1, 0, 7, 0x06, 3, 0, 0, 0, 0xed, 0xa0, 0x80})}),
         "string is not valid UTF-8 at key 7"},
        {"past U+10FFFF", Cat({req, B({1, 0, 7, 0x06, 4, 0, 0, 0, 0xf4, 0x90, 0x80, 0x80})}),
         "string is not valid UTF-8 at key 7"},
        {"cut sequence", Cat({req, B({1, 0, 7, 0x06, 1, 0, 0, 0, 0xd0})}), "string is not valid UTF-8 at key 7"},
        {"string past the end", Cat({req, B({1, 0, 7, 0x06, 9, 0, 0, 0, 'a'})}),
         "string of 9 bytes points past the end of the frame (1 left) at key 7"},
        {"bytes past the end", Cat({req, B({1, 0, 7, 0x07, 0xff, 0xff, 0xff, 0xff})}),
         "byte array of 4294967295 bytes points past the end of the frame (0 left) at key 7"},
        {"int32 cut short", Cat({req, B({1, 0, 7, 0x01, 1, 2})}), "int32 value is cut short by the end of the frame"},
        {"bytes left over", Cat({req, B({0, 0, 0xee})}), "REQUEST body has 1 bytes left over"},
        {"reserved flags", B({0x03, 1, 0x02, 0, 0}), "REQUEST flags 0x02 has reserved bits set"},
        {"unknown frame type", B({0x09}), "unknown frame type 0x09"},
        {"frame type 0", B({0x00}), "unknown frame type 0x00"},
        {"unknown BYE reason", B({0x08, 6}), "unknown BYE reason 6"},
        {"PING too long", B({0x06, 1, 2, 3, 4, 5}), "PING body has 1 bytes left over"},
        {"WELCOME empty", B({0x02}), "WELCOME version is cut short by the end of the frame"},
        {"HELLO name not UTF-8", B({0x01, 1, 1, 0, 0, 0, 0xff}), "HELLO application name is not valid UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeError(FrameBytes(c.type_and_body)), c.error) << c.what;
    // DecodeFrame wants exactly one frame. The prefix says 2, but the spare 0 makes 3 bytes
    // follow, and that is an error rather than the start of another frame.
    EXPECT_EQ(DecodeError(Cat({FrameBytes(B({0x02, 1})), B({0})})), "frame length 2 does not match the 3 bytes that follow");
}

// A table of n bool entries keyed 0..n-1, with the last key replaced by `last` when given.
ByteVec BoolTable(int n, int last = -1) {
    ByteVec v = B({n & 0xff, n >> 8});
    // A last of -1 means no replacement, since 0 is itself a key to repeat. BoolTable(9, 0) has
    // the keys 0 to 7 and then 0 again.
    for (int k = 0; k < n; ++k) v.insert(v.end(), {static_cast<std::uint8_t>(k == n - 1 && last >= 0 ? last : k), 0x05, 1});
    return v;
}

TEST(Wire, RepeatedKeysAreFoundInTablesOfEverySizeWhileNestedAndSiblingTablesKeepTheirOwnKeys) {
    for (int n : {2, 8, 9, 40, 256}) {
        ParamTable t;
        std::string error;
        ASSERT_TRUE(DecodeTable(BoolTable(n), t, error)) << n << ": " << error;
        // The repeat is as far from its first use as the table allows; the neighbour case below is
        // as close as possible. A search that looks at part of the table only would miss one of
        // them.
        EXPECT_FALSE(DecodeTable(BoolTable(n, 0), t, error)) << n << " entries, the last repeats key 0";
        EXPECT_EQ(error, "repeated key 0");
        EXPECT_FALSE(DecodeTable(BoolTable(n, n - 2), t, error)) << n << " entries, the last repeats its neighbour";
        ParamTable unchecked;
        // AppendUnchecked is needed to get the same key in twice. Set replaces the value of a key
        // that is already there, so it could not build a table for the encoder to refuse.
        for (int k = 0; k < n; ++k) unchecked.AppendUnchecked(static_cast<std::uint8_t>(k == n - 1 ? 0 : k), Value(true));
        ByteVec out;
        EXPECT_FALSE(EncodeTable(unchecked, out, &error)) << n;
        EXPECT_EQ(error, "repeated key 0");
        EXPECT_TRUE(out.empty());
    }
    // Tables nested in each other, and sibling tables at one depth, may use the same keys.
    ParamTable inner;
    for (int k = 0; k < 20; ++k) inner.Set(static_cast<std::uint8_t>(k), k);
    // Keys 0 to 19 then appear at three depths: in outer, in the tables under keys 20 to 40, and
    // in the one under key 41 inside key 40. A record of used keys shared between tables would
    // report a repeat that is not one.
    ParamTable outer = inner;
    for (int k = 20; k < 40; ++k) outer.Set(static_cast<std::uint8_t>(k), inner);
    outer.Set(std::uint8_t{40}, ParamTable(inner).Set(std::uint8_t{41}, inner));
    ByteVec bytes;
    ASSERT_TRUE(EncodeTable(outer, bytes));
    ParamTable back;
    std::string error;
    ASSERT_TRUE(DecodeTable(bytes, back, error)) << error;
    EXPECT_EQ(back, outer);
}

TEST(Wire, ATableDecodedOverAnotherHoldsExactlyTheNewOne) {
    ParamTable first;
    first.Set(std::uint8_t{1}, std::string("long enough to live on the heap, not inline"))
        .Set(std::uint8_t{2}, Bytes{1, 2, 3})
        .Set(std::uint8_t{3}, ParamTable().Set(std::uint8_t{9}, 1.5f).Set(std::uint8_t{8}, std::string("x")))
        .Set(std::uint8_t{4}, 7)
        .Set(std::uint8_t{5}, true);
    ParamTable second; // other types at the same keys, other order, fewer entries
    second.Set(std::uint8_t{3}, std::string("now a string"))
        .Set(std::uint8_t{1}, ParamTable().Set(std::uint8_t{9}, std::int64_t{5}))
        .Set(std::uint8_t{2}, Bytes{})
        .Set(std::uint8_t{6}, 2.5);
    ByteVec a, b;
    ASSERT_TRUE(EncodeTable(first, a));
    ASSERT_TRUE(EncodeTable(second, b));
    std::string error;
    ParamTable t;
    ASSERT_TRUE(DecodeTable(a, t, error)) << error;
    // The same t is decoded into again without being cleared, so an entry or value left from the
    // first table would make the comparison fail.
    ASSERT_TRUE(DecodeTable(b, t, error)) << error;
    EXPECT_EQ(t, second);
    ASSERT_TRUE(DecodeTable(a, t, error)) << error;
    EXPECT_EQ(t, first) << "and back to more entries";
    ByteVec bad = a;
    bad.back() = 2; // the last bool becomes 2
    EXPECT_FALSE(DecodeTable(bad, t, error));
    // DecodeTable empties its target on failure, even though t held a good table before the call.
    // DecodeFrame differs: it leaves the caller's frame as it was, as the next test shows.
    EXPECT_TRUE(t.empty()) << "nothing of a malformed table is kept";
}

TEST(Wire, FramesDecodedOneAfterAnotherIntoOneFrameEachHoldExactlyTheirOwn) {
    auto request = [](std::initializer_list<std::pair<int, Value>> entries) {
        Request q;
        q.operation = 7;
        for (const auto& [key, value] : entries) q.params.SetValue(static_cast<std::uint8_t>(key), value);
        return Frame{q};
    };
    Event event;
    event.code = 3;
    event.params.Set(std::uint8_t{1}, std::string("a string long enough for the heap"));
    Response response;
    response.operation = 9;
    response.debug_message = "ok";
    response.params.Set(std::uint8_t{2}, ParamTable().Set(std::uint8_t{1}, Bytes{1, 2}));
    // Neighbours differ in frame type, key order, value types or entry count, or are equal as the
    // two responses are. The last request has no entries, so anything left over from the frames
    // before it would show.
    const std::vector<Frame> frames = {
        request({{1, 1.5f}, {2, 2}, {3, std::string("x")}}),
        request({{3, 1.5f}, {1, std::int64_t{4}}}), // the same keys elsewhere, other types
        Frame{event},
        request({{1, 1.5f}, {2, 2}, {3, std::string("x")}}),
        Frame{response},
        Frame{response},
        request({}),
    };
    Frame f;
    std::string error;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(DecodeFrame(Encode(frames[i]), f, error)) << i << ": " << error;
        EXPECT_EQ(f, frames[i]) << i;
    }
    // A malformed frame may have overwritten part of the table the next frame decodes over: that
    // must not let a repeated key through, and the caller's frame stays the last good one.
    const Frame good = request({{1, 1}, {2, 2}, {3, 3}});
    for (int twice = 0; twice < 2; ++twice) ASSERT_TRUE(DecodeFrame(Encode(good), f, error)) << error;
    // The count says 3 but two entries follow. The 12 bytes are enough for three small entries, so
    // the count passes, and the repeat at the second entry is met before the data runs out.
    const ByteVec cut = FrameBytes(Cat({B({0x03, 7, 0, 3, 0}), B({3, 0x01, 0, 0, 0, 0}), B({3, 0x01, 0, 0, 0, 0})}));
    EXPECT_FALSE(DecodeFrame(cut, f, error));
    EXPECT_EQ(error, "repeated key 3");
    EXPECT_EQ(f, good);
    // Here the count is right and the two uses of key 3 have key 2 between them, so comparing each
    // key with the one before it would not be enough.
    const ByteVec repeated = FrameBytes(Cat({B({0x03, 7, 0, 3, 0}), B({3, 0x01, 0, 0, 0, 0}), B({2, 0x01, 0, 0, 0, 0}), B({3, 0x01, 0, 0, 0, 0})}));
    EXPECT_FALSE(DecodeFrame(repeated, f, error));
    EXPECT_EQ(error, "repeated key 3");
    EXPECT_EQ(f, good);
}

TEST(Wire, TablesAndFramesDecodedOnAThreadThatEndsLeaveNothingBehind) {
    // Run under the leak checker: what a thread keeps for reuse goes when the thread does.
    std::thread([] {
        ParamTable zone;
        // 300 calls over 256 keys leave a full table: keys 0 to 43 are set twice and end with the
        // nested values 256 to 299.
        for (int i = 0; i < 300; ++i) zone.Set(static_cast<std::uint8_t>(i % 256), ParamTable().Set(std::uint8_t{1}, i));
        ByteVec bytes;
        ASSERT_TRUE(EncodeTable(zone, bytes));
        ParamTable back;
        std::string error;
        for (int round = 0; round < 3; ++round) ASSERT_TRUE(DecodeTable(bytes, back, error)) << error;
        Request q;
        q.params = back;
        Frame f;
        ASSERT_TRUE(DecodeFrame(Encode(Frame{q}), f, error)) << error;
        EXPECT_EQ(std::get<Request>(f).params, back);
    }).join();
}

TEST(Wire, EncoderRefusesWhatThePeerWouldReject) {
    std::string error;
    ByteVec out;
    // The byte 0xff cannot occur in UTF-8. The encoder checks the application name as the decoder
    // does, so a bad one fails on the sending side.
    EXPECT_FALSE(EncodeFrame(Hello{1, std::string("\xff")}, out, &error));
    ParamTable t;
    t.Set(std::uint8_t{3}, std::string("\xc0\x80"));
    EXPECT_FALSE(EncodeFrame(Event{1, t}, out, &error));
    // The encoder's text does not name the key, unlike the decoder's "at key 7".
    EXPECT_EQ(error, "string is not valid UTF-8");
    EXPECT_TRUE(out.empty());
}

TEST(Wire, AStreamSplitAtAnyByteDecodesTheSame) {
    Response r;
    r.operation = 4;
    r.debug_message = "Привет";
    r.params.Set(Params::RaceTitle, "Гонка").Set(Params::Start, Nested(3));
    const std::vector<Frame> frames = {Hello{1, "OrvelGame"}, r, Ping{42}, Event{3, {}}};
    ByteVec stream;
    for (const auto& f : frames) EncodeFrame(f, stream);

    // The chunk sizes are 1, 3, 7, 15 and so on. Size 1 already puts a split at every byte; larger
    // ones put frame borders inside a chunk and several small frames into one.
    for (std::size_t chunk = 1; chunk <= stream.size(); chunk = chunk * 2 + 1) {
        FrameDecoder d;
        std::vector<Frame> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            d.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
            Frame f;
            // Next is called until it stops giving frames, because one chunk can complete several.
            // Stopping after the first would leave the others in the decoder until later data
            // came.
            FrameDecoder::Status s;
            while ((s = d.Next(f)) == FrameDecoder::Status::Ready) got.push_back(f);
            ASSERT_EQ(s, FrameDecoder::Status::NeedMore) << d.error();
        }
        EXPECT_EQ(got, frames) << "chunk " << chunk;
        EXPECT_EQ(d.buffered(), 0u);
    }
}

TEST(Wire, AMalformedFrameDeliversNothingAndTheDecoderStaysFailed) {
    ByteVec stream;
    EncodeFrame(Ping{1}, stream);
    const ByteVec bad = FrameBytes(B({0x05, 1, 1, 0, 9, 0x05, 3}));
    stream.insert(stream.end(), bad.begin(), bad.end());
    EncodeFrame(Ping{2}, stream);
    FrameDecoder d;
    d.Feed(stream);
    Frame f;
    ASSERT_EQ(d.Next(f), FrameDecoder::Status::Ready);
    EXPECT_EQ(std::get<Ping>(f).value, 1u);
    // Replaces the decoded Ping with another type, so that a partly decoded Event or a late Ping
    // written to f could not go unnoticed.
    f = Pong{0};
    EXPECT_EQ(d.Next(f), FrameDecoder::Status::Error);
    EXPECT_EQ(d.error(), "bool value 3 at key 9");
    EXPECT_EQ(std::get<Pong>(f).value, 0u) << "nothing of the bad frame reaches the caller";
    EXPECT_EQ(d.Next(f), FrameDecoder::Status::Error) << "the frame after a bad one is never read";

    // Every frame type leaves the caller's frame alone when its body has bytes left over.
    for (const ByteVec& body : {B({0x01, 1, 0, 0, 0, 0, 0xee}), B({0x02, 1, 0xee}), B({0x06, 1, 0, 0, 0, 0xee})}) {
        // Pong is none of the three types decoded here, so if the decoder replaced the frame
        // before it checked for leftover bytes, the std::get below would throw.
        Frame kept = Pong{7};
        std::string error;
        EXPECT_FALSE(DecodeFrameBody(body, kept, error));
        EXPECT_EQ(std::get<Pong>(kept).value, 7u) << error;
    }
}

} // namespace
} // namespace orvel::wire
