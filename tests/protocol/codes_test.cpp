/*
 * Pins the protocol's enumerations to the numbers sent on the wire. Sampled values catch a shifted
 * member, the range test catches gaps and members added or lost at either end, and the last test
 * fixes the text that ToString gives. Appending a member means raising its upper bound in the
 * range test.
 */
#include "protocol/codes.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(ProtocolCodes, WireValuesMatchTheVocabulary) {
    // A sample across each table: the numbers are the peer's, a shift anywhere breaks the session.
    EXPECT_EQ(static_cast<int>(Request::Registartion), 1);
    // Samples late in a table are the most telling, since inserting or removing any earlier member
    // without an explicit value shifts them.
    EXPECT_EQ(static_cast<int>(Request::Join_World), 9);
    EXPECT_EQ(static_cast<int>(Request::Update_Position), 36);
    EXPECT_EQ(static_cast<int>(Request::Crutch_Atack), 37);
    EXPECT_EQ(static_cast<int>(Request::Result_Points), 57);
    EXPECT_EQ(static_cast<int>(Request::MartinHeal), 63);
    EXPECT_EQ(static_cast<int>(Params::User_Name), 1);
    EXPECT_EQ(static_cast<int>(Params::User_Password), 4);
    EXPECT_EQ(static_cast<int>(Params::RaceId), 11);
    EXPECT_EQ(static_cast<int>(Params::Position_X), 58);
    EXPECT_EQ(static_cast<int>(Params::Return_Code), 78);
    EXPECT_EQ(static_cast<int>(Params::Event_Zones), 108);
    EXPECT_EQ(static_cast<int>(Params::Finish_Time), 132);
    EXPECT_EQ(static_cast<int>(Return_Code::EmailAlreadyExist), 3);
    EXPECT_EQ(static_cast<int>(Item_Type::Crystall), 7);
    EXPECT_EQ(static_cast<int>(Item_Type::Stats_Multiplayer), 21);
    EXPECT_EQ(static_cast<int>(Item_Type::Tushkan), 23);
    // Null is an ordinary member in the middle of the range, not a zero value.
    EXPECT_EQ(static_cast<int>(Model_Type::Null), 6);
    EXPECT_EQ(static_cast<int>(Model_Type::Tushkan), 16);
    EXPECT_EQ(static_cast<int>(User_Type::Dron), 1);
    EXPECT_EQ(static_cast<int>(Animations::Hide), 4);
    EXPECT_EQ(static_cast<int>(Words::Zone_ID), 13);
}

// Checks that first and last are the true ends and that each value between them has a name.
// ToString answers "?" for a number that is no member, so a gap fails at that value. For
// Return_Code the neighbours tested are -1 and 4.
template <typename E> void ExpectContiguous(int first, int last) {
    EXPECT_EQ(IsMember<E>(first - 1), false);
    EXPECT_EQ(IsMember<E>(last + 1), false);
    for (int v = first; v <= last; ++v) EXPECT_NE(ToString(static_cast<E>(v)), "?") << v;
    EXPECT_EQ(ToString(static_cast<E>(last + 1)), "?");
}

TEST(ProtocolCodes, EveryRangeIsContiguousFromItsFirstValue) {
    ExpectContiguous<Request>(1, 63);
    ExpectContiguous<Params>(1, 132);
    ExpectContiguous<Return_Code>(0, 3);
    ExpectContiguous<Item_Type>(1, 23);
    ExpectContiguous<Model_Type>(1, 16);
    ExpectContiguous<User_Type>(0, 1);
    ExpectContiguous<Animations>(1, 4);
    ExpectContiguous<Words>(0, 13);
}

TEST(ProtocolCodes, LogLinesPrintMemberNames) {
    EXPECT_EQ(ToString(Item_Type::Trap), "Trap");
    EXPECT_EQ(ToString(Animations::Idle), "Idle");
    EXPECT_EQ(ToString(Request::test), "test");
    EXPECT_EQ(ToString(Params::GPS_Longtitude), "GPS_Longtitude");
    // Item_Type starts at 1, so 0 has to print the placeholder.
    EXPECT_EQ(ToString(static_cast<Item_Type>(0)), "?");
}

} // namespace
} // namespace orvel
