/*
 * Turns a key-value map into escaped text and back, and moves files aside that could not be read.
 * Encoding escapes the characters that structure a line, so decoding can split at raw newlines
 * first and at the first unescaped '=' second. Decoded entries must also pass CheckKeyValue, which
 * measures the unescaped bytes.
 */
#include "platform/key_value_file.h"

#include "platform/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvel {

namespace {

// Values get '=' escaped as well, although the decoder would accept a bare one there. The key
// "a=b" with value "c" becomes "a\=b=c".
void Escape(std::string_view in, std::string* out) {
    for (const char c : in) {
        switch (c) {
        case '\\':
            *out += "\\\\";
            break;
        case '\n':
            *out += "\\n";
            break;
        case '\r':
            *out += "\\r";
            break;
        case '=':
            *out += "\\=";
            break;
        default:
            *out += c;
        }
    }
}

// Unescapes up to the first unescaped stop character (or the end when stop is 0).
bool Unescape(std::string_view in, std::size_t* pos, char stop, std::string* out) {
    while (*pos < in.size()) {
        const char c = in[(*pos)++];
        // Tested before the backslash, so only a bare stop character ends the text; an escaped one
        // is consumed by the switch below. *pos is left just past the stop, where the value
        // begins.
        if (stop != 0 && c == stop) return true;
        if (c != '\\') {
            *out += c;
            continue;
        }
        // A backslash with nothing after it is malformed, as is an unknown escape below.
        if (*pos >= in.size()) return false;
        switch (in[(*pos)++]) {
        case '\\':
            *out += '\\';
            break;
        case 'n':
            *out += '\n';
            break;
        case 'r':
            *out += '\r';
            break;
        case '=':
            *out += '=';
            break;
        default:
            return false;
        }
    }
    // Running out of text is right for a value (stop 0) but means a key had no '=' after it.
    return stop == 0;
}

std::string_view WithoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1); // ours writes '\r' escaped
    return line;
}

} // namespace

// The header is written unescaped and must hold no newline, because decoding compares it with the
// first line alone.
std::string EncodeKeyValueFile(std::string_view header, const KeyValueMap& entries) {
    std::string out(header);
    out += '\n';
    for (const auto& [key, value] : entries) {
        Escape(key, &out);
        out += '=';
        Escape(value, &out);
        out += '\n';
    }
    return out;
}

bool DecodeKeyValueFile(std::string_view header, std::string_view text, KeyValueMap* entries,
                        std::size_t* rejected) {
    *rejected = 0;
    const auto first_end = text.find('\n');
    if (WithoutCarriageReturn(text.substr(0, first_end)) != header) return false;
    // A text with just the header and no newline is valid and gives no entries.
    std::size_t line_start = first_end == std::string_view::npos ? text.size() : first_end + 1;
    while (line_start < text.size()) {
        auto line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::string_view line = WithoutCarriageReturn(text.substr(line_start, line_end - line_start));
        line_start = line_end + 1;
        if (line.empty()) continue;
        std::string key;
        std::string value;
        std::size_t pos = 0;
        // Both calls share pos: for "a\=b=c" the first yields "a=b" and leaves pos at 5, the
        // second reads "c". Once the map is full, even a repeated key is rejected; before that,
        // the later duplicate wins. The map is not cleared first, so entries already in it count
        // towards the limit.
        if (!Unescape(line, &pos, '=', &key) || !Unescape(line, &pos, 0, &value) ||
            !CheckKeyValue(key, value).empty() || entries->size() >= kMaxKeyValueEntries) {
            ++*rejected;
            continue;
        }
        (*entries)[std::move(key)] = std::move(value);
    }
    return true;
}

bool SetAsideRejectedFile(const std::string& path, const char* what) {
    const std::string aside = path + ".bad";
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) return true; // gone meanwhile: nothing to keep
        LogError(std::string(what) + ": could not move the unreadable " + path + " aside (" + std::strerror(errno) +
                 "); not overwritten");
        return false;
    }
    LogWarning(std::string(what) + ": the unreadable " + path + " is kept as " + aside);
    return true;
}

std::string CheckKeyValue(std::string_view key, std::string_view value) {
    if (key.empty()) return "empty key";
    // The limits are inclusive: a key of 256 bytes passes, one of 257 does not.
    if (key.size() > kMaxKeyBytes) return "key longer than " + std::to_string(kMaxKeyBytes) + " bytes";
    if (value.size() > kMaxValueBytes)
        return "value of " + std::string(key) + " longer than " + std::to_string(kMaxValueBytes) + " bytes";
    return {};
}

} // namespace orvel
