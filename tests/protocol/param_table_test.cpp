/*
 * Fixes the behaviour of ParamTable, an ordered map from byte keys to typed values. Set adds or
 * replaces an entry and returns the table for chaining, while Get and GetPtr find a value only
 * under its exact stored type. Other tests cover insertion order, deep copying, ownership through
 * moves and growth, the one-line dump, and parsing of Guid values.
 */
#include "protocol/codes.h"
#include "protocol/param_table.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(ParamTable, AGetTellsMissingFromWrongType) {
    ParamTable t;
    t.Set(Params::Position_X, 1.5f).Set(Params::RaceTitle, "Гонка").Set(Params::RaceId, std::int64_t{7});
    EXPECT_EQ(t.Get<float>(Params::Position_X), 1.5f);
    // Get does not convert between numeric types; a mismatch gives the same empty result as a
    // missing key, and Has can tell the two apart.
    EXPECT_FALSE(t.Get<double>(Params::Position_X).has_value()) << "a float32 is not a float64";
    EXPECT_FALSE(t.Get<std::int32_t>(Params::RaceId).has_value()) << "an int64 is not an int32";
    EXPECT_EQ(t.Get<std::int64_t>(Params::RaceId), 7);
    EXPECT_FALSE(t.Get<float>(Params::Position_Y).has_value());
    EXPECT_FALSE(t.Has(Params::Position_Y));
    ASSERT_NE(t.GetPtr<std::string>(Params::RaceTitle), nullptr);
    EXPECT_EQ(*t.GetPtr<std::string>(Params::RaceTitle), "Гонка");
    // GetPtr signals a wrong type with null, so its result needs a check before use.
    EXPECT_EQ(t.GetPtr<Bytes>(Params::RaceTitle), nullptr);
}

TEST(ParamTable, EnumerationsAreStoredAsInt32) {
    ParamTable t;
    t.Set(Params::Item_Type, Item_Type::Crystall);
    EXPECT_EQ(t.Find(Params::Item_Type)->type(), ValueType::Int32);
    // An enumeration can be read back as its number or as the enumeration type, since both map to
    // the same stored int32.
    EXPECT_EQ(t.Get<std::int32_t>(Params::Item_Type), 7);
    EXPECT_EQ(t.Get<Item_Type>(Params::Item_Type), Item_Type::Crystall);
}

TEST(ParamTable, EntriesKeepInsertionOrderAndAReplacedKeyKeepsItsPlace) {
    ParamTable t;
    // The keys are deliberately out of numeric order, so a table that sorted them would fail.
    t.Set(std::uint8_t{2}, 0).Set(std::uint8_t{0}, 1).Set(std::uint8_t{1}, 2);
    t.Set(std::uint8_t{0}, "replaced");
    std::vector<int> keys;
    for (const auto& e : t) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<int>{2, 0, 1}));
    // The replacement changes the type from int32 to string as well, and the entry still keeps its
    // place.
    EXPECT_EQ(*t.GetPtr<std::string>(std::uint8_t{0}), "replaced");
    EXPECT_TRUE(t.Remove(std::uint8_t{2}));
    // The index is a position, not a key: with key 2 gone, key 0 moves to the front.
    EXPECT_EQ(t[0].key, 0);
}

TEST(ParamTable, NestedTablesCopyDeeply) {
    ParamTable inner;
    inner.Set(Params::Position_X, 1.0f);
    ParamTable outer;
    outer.Set(Params::Start, inner);
    ParamTable copy = outer;
    // Writes through the pointer into the copy's nested table. Storage shared between the copies
    // would change outer too.
    copy.Find(Params::Start)->table()->Set(Params::Position_X, 2.0f);
    EXPECT_EQ(outer.GetPtr<ParamTable>(Params::Start)->Get<float>(Params::Position_X), 1.0f);
    EXPECT_EQ(copy.GetPtr<ParamTable>(Params::Start)->Get<float>(Params::Position_X), 2.0f);
    EXPECT_NE(outer, copy);
}

TEST(ParamTable, ValuesThatOwnStorageSurviveMovesRemovalsAndGrowth) {
    const std::string text = "a string long enough to need storage of its own";
    ParamTable t;
    for (int k = 0; k < 40; ++k) { // grows through several blocks
        // The remainder of k picks the kind: 0 a string, 1 bytes, 2 a nested table, 3 a Guid.
        // Later keys follow from it: 21 and 37 hold bytes, 38 a table.
        if (k % 4 == 0) t.Set(static_cast<std::uint8_t>(k), text + std::to_string(k));
        else if (k % 4 == 1) t.Set(static_cast<std::uint8_t>(k), Bytes(100, static_cast<std::uint8_t>(k)));
        else if (k % 4 == 2) t.Set(static_cast<std::uint8_t>(k), ParamTable().Set(std::uint8_t{1}, text));
        else t.Set(static_cast<std::uint8_t>(k), Guid::Parse("00112233-4455-6677-8899-aabbccddeeff").value());
    }
    // Taken before the removals, so it keeps all 40 entries for the comparisons below.
    const ParamTable copy = t;
    EXPECT_TRUE(t.Remove(std::uint8_t{0}));
    EXPECT_TRUE(t.Remove(std::uint8_t{21}));
    EXPECT_FALSE(t.Remove(std::uint8_t{21}));
    // 40 entries less keys 0 and 21; the repeated removal returned false and changed nothing.
    ASSERT_EQ(t.size(), 38u);
    EXPECT_EQ(t[0].key, 1);
    EXPECT_EQ(*t.GetPtr<std::string>(std::uint8_t{4}), text + "4");
    EXPECT_EQ(*t.GetPtr<Bytes>(std::uint8_t{37}), Bytes(100, 37));
    // Entries after a removed one have to move without losing the storage they own, which is why
    // values from late keys are read here.
    EXPECT_EQ(*t.GetPtr<ParamTable>(std::uint8_t{38})->GetPtr<std::string>(std::uint8_t{1}), text);
    ParamTable moved = std::move(t);
    EXPECT_TRUE(t.empty()) << "a moved-from table is empty and usable";
    t.Set(std::uint8_t{1}, 1);
    EXPECT_EQ(t.size(), 1u);
    moved = moved; // self-assignment keeps the table
    EXPECT_EQ(moved.size(), 38u);
    // Assigns over a table that still holds 38 entries, so the old values must be released and all
    // 40 copied.
    moved = copy;
    EXPECT_EQ(moved, copy);
    moved.Set(std::uint8_t{0}, 1); // a string replaced by an int32 in place
    EXPECT_NE(moved, copy);
    EXPECT_EQ(moved.Get<std::int32_t>(std::uint8_t{0}), 1);
    // The copy owns its string, so replacing the value in the other table leaves it intact.
    EXPECT_EQ(*copy.GetPtr<std::string>(std::uint8_t{0}), text + "0");
    // Equal numbers of other types are other values.
    EXPECT_NE(Value(1), Value(std::int64_t{1}));
    EXPECT_NE(Value(1.0f), Value(1.0));
    EXPECT_EQ(Value(std::string("x")), Value("x"));
}

TEST(ParamTable, DumpIsOneReadableLine) {
    ParamTable inner;
    inner.Set(Params::Position_X, 1.5f);
    ParamTable t;
    t.Set(Params::Item_ID, 12)
        .Set(Params::UnderConstruction, true)
        .Set(Params::RaceTitle, "a\"b\nc")
        .Set(Params::CoverBytes, Bytes{0xde, 0xad})
        .Set(Params::Start, inner)
        .Set(Params::ResultDistance, 2.0);
    // Shows each format: f marks a float and d a double, bytes print their length and then hex,
    // and nested tables use the same braces. The quote is escaped and the newline becomes a space,
    // which keeps the dump on one line.
    EXPECT_EQ(t.Dump(), "{57:12, 22:true, 12:\"a\\\"b c\", 24:bytes[2]:dead, 82:{58:1.5f}, 122:2d}");
}

TEST(ParamTable, GuidsPrintAndParseInCanonicalOrder) {
    const auto g = Guid::Parse("00112233-4455-6677-8899-AABBCCDDEEFF");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->bytes[0], 0x00);
    // Bytes are stored in the order they are written. A layout with a little-endian first field
    // would have 0x00 here instead.
    EXPECT_EQ(g->bytes[3], 0x33);
    EXPECT_EQ(g->bytes[15], 0xff);
    // Upper-case digits are accepted, but printing always gives lower case.
    EXPECT_EQ(g->ToString(), "00112233-4455-6677-8899-aabbccddeeff");
    // Both inputs have the right length: the first has an underscore for the last hyphen, the
    // second a digit that is not hexadecimal.
    EXPECT_FALSE(Guid::Parse("00112233-4455-6677-8899_aabbccddeeff").has_value());
    EXPECT_FALSE(Guid::Parse("0011223g-4455-6677-8899-aabbccddeeff").has_value());
}

} // namespace
} // namespace orvel
