/*
 * Hands out ids counted from 1 and marks life records dead at destruction.
 */
#include "engine/ref.h"

namespace orvel::engine {
namespace {
std::uint64_t g_next_id = 1;
}

Tracked::Tracked() : life_(std::make_shared<Liveness>()), id_(g_next_id++) {}

Tracked::~Tracked() {
    life_->alive = false;
    life_->freed = true;
}

} // namespace orvel::engine
