// Hostile bytes into the frame decoder: whole, and split into chunks whose sizes the input picks.
// Whatever decodes must re-encode to the same bytes and decode again to the same frame. The same
// bytes as a bare table decode alike into a fresh table and over one kept from the last input.
#include "protocol/wire.h"

#include <cstdlib>
#include <cstring>

using namespace orvel::wire;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void RoundTrip(const Frame& frame, std::span<const std::uint8_t> original) {
    std::vector<std::uint8_t> again;
    std::string error;
    Check(EncodeFrame(frame, again, &error));
    Check(again.size() == original.size() && std::memcmp(again.data(), original.data(), again.size()) == 0);
    // Compared as bytes, not values: a NaN float is not equal to itself.
    Frame back;
    Check(DecodeFrame(again, back, error));
    std::vector<std::uint8_t> third;
    Check(EncodeFrame(back, third, &error) && third == again);
}

// Decoding over a table that holds something else (the last input's table) gives what decoding
// into a fresh one gives, and a failure leaves it empty.
void TableOverKept(std::span<const std::uint8_t> bytes) {
    static orvel::ParamTable kept;
    orvel::ParamTable fresh;
    std::string fresh_error, kept_error;
    const bool ok = DecodeTable(bytes, fresh, fresh_error);
    Check(DecodeTable(bytes, kept, kept_error) == ok && kept_error == fresh_error);
    if (!ok) {
        Check(kept.empty());
        return;
    }
    std::vector<std::uint8_t> a, b;
    Check(EncodeTable(fresh, a) && EncodeTable(kept, b) && a == b);
    Check(a.size() == bytes.size() && std::memcmp(a.data(), bytes.data(), a.size()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the chunk size of the streaming pass; the rest is the stream.
    const std::size_t chunk = 1 + data[0] % 17;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    Frame whole;
    std::string error;
    const bool whole_ok = DecodeFrame(stream, whole, error, 4096);
    if (whole_ok) RoundTrip(whole, stream);
    TableOverKept(stream);

    FrameDecoder decoder(4096);
    std::size_t consumed = 0;
    std::size_t frames = 0;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        decoder.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
        Frame f;
        FrameDecoder::Status s;
        while ((s = decoder.Next(f)) == FrameDecoder::Status::Ready) {
            const std::uint32_t length = static_cast<std::uint32_t>(stream[consumed]) |
                                         (static_cast<std::uint32_t>(stream[consumed + 1]) << 8) |
                                         (static_cast<std::uint32_t>(stream[consumed + 2]) << 16) |
                                         (static_cast<std::uint32_t>(stream[consumed + 3]) << 24);
            RoundTrip(f, stream.subspan(consumed, kLengthPrefixSize + length));
            consumed += kLengthPrefixSize + length;
            ++frames;
        }
        if (s == FrameDecoder::Status::Error) break;
    }
    // One whole frame decodes the same whichever way it arrives.
    if (whole_ok) Check(frames == 1 && consumed == stream.size());
    return 0;
}
