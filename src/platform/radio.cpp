/*
 * Holds the list of error handlers that players share and an in-memory player that opens no
 * stream. The fake's calls only record what was asked and set the state; errors queued with
 * FailWith wait until Poll, which marks the player failed and passes each one to NotifyError.
 * NotifyError then calls the handlers in the order they were added.
 */
#include "platform/radio.h"

#include "platform/log.h"

#include <algorithm>

namespace orvel {

const char* ToString(RadioState state) {
    switch (state) {
    case RadioState::Stopped:
        return "stopped";
    case RadioState::Connecting:
        return "connecting";
    case RadioState::Playing:
        return "playing";
    case RadioState::Failed:
        return "failed";
    }
    return "?";
}

RadioPlayer::HandlerId RadioPlayer::AddErrorHandler(ErrorHandler handler) {
    const HandlerId id = next_id_++;
    handlers_.emplace_back(id, std::move(handler));
    return id;
}

void RadioPlayer::RemoveErrorHandler(HandlerId id) {
    // Ids are not reused, so at most one entry matches; an unknown id changes nothing.
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

void RadioPlayer::NotifyError(const std::string& info) {
    const auto handlers = handlers_; // a handler may add or remove handlers
    for (const auto& [id, handler] : handlers)
        handler(info);
}

// [SECTION] FakeRadioPlayer

void FakeRadioPlayer::Play(const std::string& url) {
    url_ = url;
    played_urls_.push_back(url);
    state_ = RadioState::Playing;
}

void FakeRadioPlayer::Restart() {
    ++restart_count_;
    if (url_.empty()) {
        LogWarning("radio: restart before any stream was played");
        return;
    }
    state_ = RadioState::Playing;
}

void FakeRadioPlayer::Stop() {
    ++stop_count_;
    state_ = RadioState::Stopped;
}

void FakeRadioPlayer::Poll() {
    // The queue is taken out first, so an error queued by a handler waits for the next Poll.
    auto errors = std::move(pending_errors_);
    pending_errors_.clear();
    for (const auto& info : errors) {
        state_ = RadioState::Failed;
        NotifyError(info);
    }
}

void FakeRadioPlayer::SetVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}

} // namespace orvel
