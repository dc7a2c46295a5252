// [FrontEnd][Parsers] mail addresses as a user types them, race start times.
#include "frontend/date_text.h"
#include "frontend/mail_address.h"
#include "frontend/race_ui.h"

#include <gtest/gtest.h>

namespace orvel::frontend {
namespace {

TEST(MailAddressParser, AcceptsAddrSpecsAndNameAddrs) {
    // Each text is paired with the bare address expected from it: outer spaces and the display
    // name are dropped, while quotes around the part before the @ belong to the address and stay.
    // Cyrillic addresses are valid at this level.
    const std::vector<std::pair<std::string, std::string>> good{
        {"ivan@example.org", "ivan@example.org"},
        {"  ivan.petrov+race@mail.example.org ", "ivan.petrov+race@mail.example.org"},
        {"Иван Петров <ivan@example.org>", "ivan@example.org"},
        {"\"Petrov, Ivan\" <ivan@example.org>", "ivan@example.org"},
        {"\"ivan petrov\"@example.org", "\"ivan petrov\"@example.org"},
        {"ivan@[192.0.2.1]", "ivan@[192.0.2.1]"},
        {"иван@почта.рф", "иван@почта.рф"},
    };
    for (const auto& [text, address] : good) {
        auto parsed = ParseMailAddress(text);
        // The message is read only when the assertion fails; on success the variant holds no error
        // and std::get would throw.
        ASSERT_TRUE(std::holds_alternative<MailAddress>(parsed)) << text << ": " << std::get<MailAddressError>(parsed).message;
        EXPECT_EQ(std::get<MailAddress>(parsed).Address(), address);
    }
    EXPECT_EQ(std::get<MailAddress>(ParseMailAddress("Иван Петров <ivan@example.org>")).display_name, "Иван Петров");
}

TEST(MailAddressParser, RefusesWhatIsNotAnAddress) {
    // The 65-letter name before the @ is refused for its length alone, since its characters are
    // all allowed.
    for (const std::string& text : std::vector<std::string>{"", "ivan", "ivan@", "@example.org", "ivan@@example.org", "iv an@example.org",
                                   "ivan.@example.org", ".ivan@example.org", "iv..an@example.org", "ivan@example..org",
                                   "ivan@example.org.", "Ivan <ivan@example.org", "<ivan@example.org> extra",
                                   "ivan@exa mple.org", "\"open@example.org", "a(b)@example.org",
                                   std::string(65, 'a') + "@example.org", std::string(600, 'a')})
        EXPECT_TRUE(std::holds_alternative<MailAddressError>(ParseMailAddress(text))) << text;
}

TEST(StartTimeParser, ReadsTheCommonFormsAndKeepsTheWrittenClockTime) {
    // Seconds, fractions and zone are accepted but do not change the result: 14:05 with Z and
    // 14:05 with +03:00 both show as 14:05, without conversion.
    for (const char* text : {"2021-03-03 14:05", "2021-03-03 14:05:59", "2021-03-03T14:05:00", "2021-03-03T14:05:00Z",
                             "2021-03-03T14:05:00+03:00", "2021-03-03T14:05:00.250", "2021-03-03T14:05:00.1234567Z",
                             "2021-03-03 14:05:00.1+03:00", "03.03.2021 14:05",
                             "03.03.2021 14:05:10"}) {
        const auto parsed = ParseStartTime(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(FormatDate(*parsed), "03.03.2021") << text;
        EXPECT_EQ(FormatClock(*parsed), "14:05") << text;
    }
    // A date without a time counts as midnight.
    EXPECT_EQ(FormatClock(*ParseStartTime("2021-12-31")), "00:00");
    for (const char* text : {"", "tomorrow", "2021-13-03 14:05", "2021-03-03 14:05 junk", "03/03/2021 14:05"})
        EXPECT_FALSE(ParseStartTime(text)) << text;
}

TEST(CheckPointLabels, AreZeroAndThePositionUnpadded) {
    // The zero is a fixed prefix, not padding to two digits: 10 becomes "010".
    EXPECT_EQ(CheckPointLabel(1), "01");
    EXPECT_EQ(CheckPointLabel(9), "09");
    EXPECT_EQ(CheckPointLabel(10), "010");
}

} // namespace
} // namespace orvel::frontend
