// The sounds' recordings: WAV files (PCM, 8 or 16 bits, mono or stereo) read into mono float
// samples, one file per AudioNames member in the content's sounds folder. A file is outside data:
// every chunk length is checked against the file and the limits below, and a file that does not
// parse yields nothing with one log line. Loaded sets are kept for the run (SoundFilesIn), so the
// race scene and the window's sound device share one copy. Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvel::race {

inline constexpr std::size_t kMaxSoundFileBytes = 16u * 1024u * 1024u;
inline constexpr int kMaxSoundSampleRate = 192000;
inline constexpr int kMaxSoundChannels = 2;

struct SoundRecording {
    std::vector<float> samples; // mono, -1..1
    int sample_rate = 0;
    float Length() const {
        return sample_rate > 0 ? static_cast<float>(samples.size()) / static_cast<float>(sample_rate) : 0.0f;
    }
};

// Parses WAV bytes; nothing (error set) when they are not a PCM WAV within the limits.
std::optional<SoundRecording> ParseWav(const std::string& bytes, std::string& error);
std::optional<SoundRecording> ReadWavFile(const std::string& path, std::string& error);

// The folder the content's sounds are read from unless the run names another.
std::string DefaultSoundsDir();

// The recordings of every AudioNames member found in dir (by "<name>.wav"), read once per folder
// and kept for the run; a missing or bad file is logged once and left out.
const std::map<std::string, SoundRecording>& SoundFilesIn(const std::string& dir);

} // namespace orvel::race
