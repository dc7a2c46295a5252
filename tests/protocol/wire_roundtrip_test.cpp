// Property test: random tables survive encode then decode unchanged, order included.
#include "protocol/wire.h"

#include <gtest/gtest.h>

#include <random>

namespace orvel::wire {
namespace {

// Builds random tables from a seed, so the seed in a failure message is enough to repeat the case.
// Table and Value call each other, with the depth passed along to end the recursion.
class TableGenerator {
public:
    explicit TableGenerator(std::uint32_t seed) : rng_(seed) {}

    ParamTable Table(int depth) {
        ParamTable t;
        std::vector<int> keys(256);
        for (int i = 0; i < 256; ++i) keys[i] = i;
        // Shuffles all 256 possible keys and takes the first few. Keys are therefore unique, so no
        // entry replaces another, and their order is random, which is what the order check needs.
        std::shuffle(keys.begin(), keys.end(), rng_);
        // The top table may have up to 40 entries and nested ones up to 6, which holds down the
        // growth with depth. Zero is allowed, so empty tables are covered too.
        const int count = Pick(0, depth == 1 ? 40 : 6);
        for (int i = 0; i < count; ++i) t.SetValue(static_cast<std::uint8_t>(keys[i]), Value(depth));
        return t;
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::string Text() {
        // The pieces take from one to four bytes each in UTF-8, so the byte length of a text often
        // differs from its character count.
        static const char* pieces[] = {"a", "Z", " ", "ж", "Ё", "—", "€", "😀", "\x7f", "0"};
        std::string s;
        for (int n = Pick(0, 12); n > 0; --n) s += pieces[Pick(0, 9)];
        return s;
    }

    orvel::Value Value(int depth) {
        // Choice 8 is a nested table and is left out at the maximum depth, so no table goes deeper
        // than kMaxTableDepth.
        switch (Pick(0, depth < kMaxTableDepth ? 8 : 7)) {
        case 0: return static_cast<std::int32_t>(rng_());
        case 1: return static_cast<std::int64_t>((static_cast<std::uint64_t>(rng_()) << 32) | rng_());
        // Drawing from a finite range rules out NaN, which is unequal to itself and would fail the
        // comparison even after a correct round trip.
        case 2: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng_);
        case 3: return std::uniform_real_distribution<double>(-1e12, 1e12)(rng_);
        case 4: return Pick(0, 1) == 1;
        case 5: return Text();
        case 6: {
            Bytes b(static_cast<std::size_t>(Pick(0, 40)));
            for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
            return b;
        }
        case 7: {
            Guid g;
            for (auto& x : g.bytes) x = static_cast<std::uint8_t>(rng_());
            return g;
        }
        // The type needs its namespace here because the member function Value hides it.
        default: return orvel::Value(Table(depth + 1));
        }
    }

    std::mt19937 rng_;
};

TEST(WireRoundTrip, RandomTablesComeBackEqualInTheSameOrder) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        TableGenerator gen(seed);
        Event e;
        // The cast keeps the low eight bits, so 300 seeds cover every event code: 256 gives 0 and
        // 300 gives 44.
        e.code = static_cast<std::uint8_t>(seed);
        e.params = gen.Table(1);
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(EncodeFrame(e, bytes, &error)) << "seed " << seed << ": " << error;
        Frame back;
        ASSERT_TRUE(DecodeFrame(bytes, back, error)) << "seed " << seed << ": " << error;
        ASSERT_EQ(std::get<Event>(back), e) << "seed " << seed;
        // Re-encoding the decoded table gives the same bytes: the order survived.
        std::vector<std::uint8_t> again;
        // Encodes the decoded frame rather than the original event, so anything lost or reordered
        // in decoding shows up as different bytes.
        ASSERT_TRUE(EncodeFrame(back, again));
        ASSERT_EQ(again, bytes) << "seed " << seed;
    }
}

} // namespace
} // namespace orvel::wire
