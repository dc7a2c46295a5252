/*
 * Turns WAV bytes into mono float samples by walking the file's chunks, and keeps the results per
 * folder. SoundFilesIn builds one path per name in kAudioNameTexts, ReadWavFile loads the bytes
 * once their size passes the limit, and ParseWav checks and converts them. Failures travel back as
 * an empty optional plus a text in error, which SoundFilesIn turns into the log line. The format
 * chunk has to come before the data chunk, because the sample layout is taken from it.
 */
#include "race/sound_files.h"

#include "race/audio_names.h"
#include "platform/log.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvel::race {
namespace {

// Little-endian read: bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100. The cast through
// unsigned char stops a byte of 0x80 or more from being sign-extended over the higher bits. The
// caller must have checked that at + 3 is inside the string.
std::uint32_t U32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

} // namespace

std::optional<SoundRecording> ParseWav(const std::string& bytes, std::string& error) {
    if (bytes.size() > kMaxSoundFileBytes) {
        error = "larger than " + std::to_string(kMaxSoundFileBytes) + " bytes";
        return std::nullopt;
    }
    // The 12 bytes are "RIFF", a size field and "WAVE". The size field is not used; the limits
    // below come from the real byte count.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        error = "not a RIFF WAVE file";
        return std::nullopt;
    }
    int channels = 0, bits = 0;
    std::uint32_t rate = 0;
    bool have_format = false;
    std::size_t at = 12;
    // at never exceeds bytes.size() here, so the unsigned subtraction cannot wrap. Fewer than 8
    // bytes left cannot hold a chunk header and end the walk.
    while (bytes.size() - at >= 8) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t length = U32(bytes, at + 4);
        at += 8;
        // Comparing with the bytes that remain, instead of adding length to at, leaves no sum that
        // could overflow.
        if (length > bytes.size() - at) {
            error = "chunk \"" + id + "\" runs past the end of the file";
            return std::nullopt;
        }
        if (id == "fmt ") {
            // The reads below reach offset 15 of the chunk (a 16-bit value at 14), so 16 bytes are
            // the least that will do.
            if (length < 16) {
                error = "format chunk too short";
                return std::nullopt;
            }
            const std::uint16_t format = U16(bytes, at);
            channels = U16(bytes, at + 2);
            rate = U32(bytes, at + 4);
            bits = U16(bytes, at + 14);
            if (format != kFormatPcm && format != kFormatExtensible) {
                error = "not PCM (format " + std::to_string(format) + ")";
                return std::nullopt;
            }
            // Past this check a frame is 1, 2 or 4 bytes, so the divisions in the data branch
            // never divide by zero.
            if (channels < 1 || channels > kMaxSoundChannels || (bits != 8 && bits != 16) || rate == 0 ||
                rate > static_cast<std::uint32_t>(kMaxSoundSampleRate)) {
                error = "unsupported layout: " + std::to_string(channels) + " channels, " + std::to_string(bits) +
                        " bits, " + std::to_string(rate) + " Hz";
                return std::nullopt;
            }
            have_format = true;
        } else if (id == "data") {
            if (!have_format) {
                error = "data before the format chunk";
                return std::nullopt;
            }
            const std::size_t frame_bytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
            // Rounds down to whole frames: 10 bytes of 16-bit stereo give 2 frames and the last 2
            // bytes are dropped. An empty data chunk yields a recording without samples, not an
            // error.
            const std::size_t frames = length / frame_bytes;
            SoundRecording recording;
            recording.sample_rate = static_cast<int>(rate);
            recording.samples.reserve(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    // frame_bytes / channels is the size of one sample. In 16-bit stereo, frame 3
                    // of channel 1 starts at 3 * 4 + 2 = 14 bytes into the data.
                    const std::size_t p = at + f * frame_bytes + static_cast<std::size_t>(c) * (frame_bytes / channels);
                    if (bits == 16) {
                        sum += static_cast<float>(static_cast<std::int16_t>(U16(bytes, p))) / 32768.0f;
                    } else {
                        // 8-bit WAV samples are unsigned with silence at 128, so 0 maps to -1 and
                        // 255 to about 0.99; 16-bit samples are signed and need no offset.
                        sum += (static_cast<float>(static_cast<unsigned char>(bytes[p])) - 128.0f) / 128.0f;
                    }
                }
                recording.samples.push_back(sum / static_cast<float>(channels));
            }
            return recording;
        }
        at += length + (length & 1u); // chunks are padded to an even length
        // An odd last chunk without its padding byte puts at one past the end, and the loop
        // condition would then wrap.
        if (at > bytes.size()) break;
    }
    error = have_format ? "no data chunk" : "no format chunk";
    return std::nullopt;
}

std::optional<SoundRecording> ReadWavFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open";
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    // A failed tellg gives -1, so the sign is tested before the cast to unsigned. The limit is
    // applied before the buffer is allocated.
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxSoundFileBytes) {
        error = "larger than " + std::to_string(kMaxSoundFileBytes) + " bytes";
        return std::nullopt;
    }
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    if (!in) {
        error = "read failed";
        return std::nullopt;
    }
    return ParseWav(bytes, error);
}

std::string DefaultSoundsDir() { return ORVEL_CONTENT_DIR "/sounds"; }

const std::map<std::string, SoundRecording>& SoundFilesIn(const std::string& dir) {
    static std::map<std::string, std::map<std::string, SoundRecording>> loaded;
    if (auto found = loaded.find(dir); found != loaded.end()) return found->second;
    // The entry is made before any file is read, so a folder that yields nothing is remembered as
    // an empty set and not read again. Map nodes do not move, so references returned earlier stay
    // valid when another folder is added.
    auto& set = loaded[dir];
    for (std::string_view name : kAudioNameTexts) {
        const std::string path = dir + "/" + std::string(name) + ".wav";
        std::string error;
        if (auto recording = ReadWavFile(path, error)) {
            set.emplace(std::string(name), std::move(*recording));
        } else {
            LogWarning("sound file " + path + ": " + error);
        }
    }
    return set;
}

} // namespace orvel::race
