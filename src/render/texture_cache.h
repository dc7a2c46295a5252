// TextureCache: GL textures for the engine's pictures, uploaded on first use and kept while the
// picture lives and is drawn. Entries are keyed by the picture's address and hold a weak pointer,
// so a freed picture (or a new one at the same address) is never drawn with a stale texture.
// A picture whose data does not match its size, or that is larger than the GL limit, gets no texture
// and one log line. Needs the window's GL context current; main thread only.
#pragma once

#include "engine/picture.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace orvel::render {

class TextureCache {
public:
    // Textures not drawn for this many frames are released.
    static constexpr std::uint64_t kIdleFrames = 600;

    TextureCache();
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The GL texture name for the picture, 0 when there is none (empty or unusable picture).
    unsigned int Get(const engine::PictureRef& picture);
    // Releases textures of freed or idle pictures; call once per frame.
    void EndFrame();
    std::size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<const engine::Picture> picture;
        unsigned int texture = 0; // 0: refused
        std::uint64_t last_used = 0;
    };
    std::unordered_map<const engine::Picture*, Entry> entries_;
    std::uint64_t frame_ = 0;
    int max_size_ = 0;
};

} // namespace orvel::render
