/*
 * Answers permission queries from in-memory maps that tests can script. Named permissions are a
 * plain lookup that requests do not alter, whereas a camera or microphone request moves its kind
 * to Pending, or straight to Granted or Denied.
 */
#include "platform/permissions.h"

namespace orvel {

bool DesktopPermissions::HasUserAuthorizedPermission(std::string_view permission) const {
    const auto it = permissions_.find(permission);
    return it == permissions_.end() || it->second;
}

void DesktopPermissions::RequestUserPermission(std::string_view permission) {
    permission_requests_.emplace_back(permission);
}

void DesktopPermissions::RequestUserAuthorization(UserAuthorization kind) {
    authorization_requests_.push_back(kind);
    if (!answer_at_once_) {
        // Even a kind answered earlier goes back to Pending here, until AnswerAuthorization is
        // called.
        authorizations_[kind] = AuthorizationState::Pending;
        return;
    }
    // The last scripted answer is reused: after AnswerAuthorization(Microphone, false), a new
    // request ends in Denied; a kind without one is granted.
    const auto refused = refused_authorizations_.find(kind);
    const bool granted = refused == refused_authorizations_.end() || !refused->second;
    authorizations_[kind] = granted ? AuthorizationState::Granted : AuthorizationState::Denied;
}

AuthorizationState DesktopPermissions::UserAuthorizationState(UserAuthorization kind) const {
    const auto it = authorizations_.find(kind);
    return it == authorizations_.end() ? AuthorizationState::NotAsked : it->second;
}

void DesktopPermissions::SetPermission(std::string_view permission, bool granted) {
    permissions_[std::string(permission)] = granted;
}

void DesktopPermissions::AnswerAuthorization(UserAuthorization kind, bool granted) {
    // Stored inverted: true means refused.
    refused_authorizations_[kind] = !granted;
    authorizations_[kind] = granted ? AuthorizationState::Granted : AuthorizationState::Denied;
}

} // namespace orvel
