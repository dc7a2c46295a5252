// The game's named sounds. The values travel nowhere but are fixed (a sound table row names its
// sound by value); the text of each name is also the name of its clip and of its file in the
// content's sounds folder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::race {

enum class AudioNames : std::int32_t {
    ant_static = 0,
    btn = 1,
    cristal_plus = 2,
    defeat = 3,
    eagle_atack = 4,
    energy_martin = 5,
    final_score = 6,
    final_score_2_nelva = 7,
    flash_verb = 8,
    hp_plus = 9,
    nelva_all = 10,
    nelva_ants = 11,
    nelva_critical = 12,
    nelva_critical_2 = 13,
    nelva_eagle = 14,
    nelva_intro = 15,
    nelva_radiation = 16,
    nelva_spider = 17,
    nelva_suslik = 18,
    nelva_suslik_back = 19,
    nelva_tmp = 20,
    nelva_verblud = 21,
    nelva_wolf = 22,
    nelva_yasher = 23,
    lizard_atack = 24,
    lose_cristals = 25,
    martin_civil = 26,
    player_atack = 27,
    points_plus = 28,
    ptenec = 29,
    radiation = 30,
    sheld = 31,
    shock = 32,
    shot = 33,
    spider_atack = 34,
    train = 35,
    tushkan = 36,
    wolf_atack = 37,
    x_collect = 38,
    zero_enegry = 39,
    final_Score_2 = 40,
    martin_02 = 41,
};

inline constexpr std::size_t kAudioNameCount = 42;

// Indexed by value.
inline constexpr std::array<std::string_view, kAudioNameCount> kAudioNameTexts{
    "ant_static",     "btn",           "cristal_plus",     "defeat",        "eagle_atack",  "energy_martin",
    "final_score",    "final_score_2_nelva", "flash_verb", "hp_plus",       "nelva_all",    "nelva_ants",
    "nelva_critical", "nelva_critical_2", "nelva_eagle",   "nelva_intro",   "nelva_radiation", "nelva_spider",
    "nelva_suslik",   "nelva_suslik_back", "nelva_tmp",    "nelva_verblud", "nelva_wolf",   "nelva_yasher",
    "lizard_atack",   "lose_cristals", "martin_civil",     "player_atack",  "points_plus",  "ptenec",
    "radiation",      "sheld",         "shock",            "shot",          "spider_atack", "train",
    "tushkan",        "wolf_atack",    "x_collect",        "zero_enegry",   "final_Score_2", "martin_02",
};

constexpr std::string_view ToString(AudioNames name) {
    const auto index = static_cast<std::size_t>(name);
    return index < kAudioNameCount ? kAudioNameTexts[index] : std::string_view("unknown");
}

// The member with that exact text, if any.
constexpr std::optional<AudioNames> ParseAudioName(std::string_view text) {
    for (std::size_t i = 0; i < kAudioNameCount; ++i) {
        if (kAudioNameTexts[i] == text) return static_cast<AudioNames>(i);
    }
    return std::nullopt;
}

} // namespace orvel::race
