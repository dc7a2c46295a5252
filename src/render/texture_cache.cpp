/*
 * Uploads pictures as GL textures on demand and hands out their names. Get uploads or finds a
 * texture and stamps it with the current frame number; EndFrame advances that number and deletes
 * what has died or gone idle. The cache owns the textures, so a returned name must not be kept
 * past the EndFrame that may delete it.
 */
#include "render/texture_cache.h"

#include "platform/log.h"
#include "render/gl.h"

namespace orvel::render {
namespace {

unsigned int Upload(const engine::Picture& picture, int max_size) {
    // Widened to 64 bits before multiplying: 65536 by 65536 by 4 would wrap to 0 in 32 bits and
    // match an empty buffer.
    const std::uint64_t expected = static_cast<std::uint64_t>(picture.width) * picture.height * 4u;
    if (picture.width == 0 || picture.height == 0 || picture.rgba.size() != expected) {
        LogError("render: picture '" + picture.name + "' has no usable pixels; drawn without it");
        return 0;
    }
    if (picture.width > static_cast<std::uint32_t>(max_size) || picture.height > static_cast<std::uint32_t>(max_size)) {
        LogError("render: picture '" + picture.name + "' is larger than the texture limit of " +
                 std::to_string(max_size) + "; drawn without it");
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded, and GL's default minifying filter needs mipmaps, so the texture
    // would be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are tightly packed. Both unpack settings are global GL state that other uploads may
    // have changed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(picture.width), static_cast<GLsizei>(picture.height),
                 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void Release(unsigned int texture) {
    if (texture != 0) glDeleteTextures(1, &texture);
}

} // namespace

TextureCache::TextureCache() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    max_size_ = size > 0 ? size : 2048;
}

TextureCache::~TextureCache() {
    for (auto& [key, entry] : entries_) Release(entry.texture);
}

unsigned int TextureCache::Get(const engine::PictureRef& picture) {
    if (!picture) return 0;
    auto found = entries_.find(picture.get());
    // Comparing the locked pointer proves that the entry belongs to this very picture and not to a
    // dead one at the same address.
    if (found != entries_.end() && found->second.picture.lock() == picture) {
        found->second.last_used = frame_;
        return found->second.texture;
    }
    if (found != entries_.end()) { // the address was reused by a new picture
        Release(found->second.texture);
        entries_.erase(found);
    }
    // A refused picture is stored too, with texture 0, so it is not checked and logged again every
    // frame.
    Entry entry{picture, Upload(*picture, max_size_), frame_};
    entries_.emplace(picture.get(), entry);
    return entry.texture;
}

void TextureCache::EndFrame() {
    ++frame_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // A texture last used in frame 10 survives frame 610 and is deleted when the counter
        // reaches 611.
        if (it->second.picture.expired() || frame_ - it->second.last_used > kIdleFrames) {
            Release(it->second.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace orvel::render
