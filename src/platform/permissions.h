// Runtime permissions ("android.permission.CAMERA", ...) and the user-authorization requests for
// the camera and microphone. A desktop grants everything at once; DesktopPermissions records every
// call, and a test can hold answers back or refuse, to follow the phone's asynchronous answers.
// Main thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

inline constexpr std::string_view kPermissionCamera = "android.permission.CAMERA";
inline constexpr std::string_view kPermissionFineLocation = "android.permission.ACCESS_FINE_LOCATION";
inline constexpr std::string_view kPermissionMicrophone = "android.permission.RECORD_AUDIO";

enum class UserAuthorization { WebCam, Microphone };
enum class AuthorizationState { NotAsked, Pending, Granted, Denied };

class Permissions {
  public:
    virtual ~Permissions() = default;
    virtual bool HasUserAuthorizedPermission(std::string_view permission) const = 0;
    virtual void RequestUserPermission(std::string_view permission) = 0; // answered later, never reported
    virtual void RequestUserAuthorization(UserAuthorization kind) = 0;
    // Pending until the user answers; the game waits on this each frame.
    virtual AuthorizationState UserAuthorizationState(UserAuthorization kind) const = 0;
};

class DesktopPermissions final : public Permissions {
  public:
    bool HasUserAuthorizedPermission(std::string_view permission) const override;
    void RequestUserPermission(std::string_view permission) override;
    void RequestUserAuthorization(UserAuthorization kind) override;
    AuthorizationState UserAuthorizationState(UserAuthorization kind) const override;

    // Scripting for tests. A refused permission stays refused when requested again.
    void SetPermission(std::string_view permission, bool granted);
    void SetAnswerAuthorizationsAtOnce(bool at_once) { answer_at_once_ = at_once; }
    void AnswerAuthorization(UserAuthorization kind, bool granted);

    const std::vector<std::string>& permission_requests() const { return permission_requests_; }
    const std::vector<UserAuthorization>& authorization_requests() const { return authorization_requests_; }

  private:
    std::map<std::string, bool, std::less<>> permissions_; // missing = granted (a desktop asks nobody)
    std::map<UserAuthorization, AuthorizationState> authorizations_;
    std::map<UserAuthorization, bool> refused_authorizations_;
    bool answer_at_once_ = true;
    std::vector<std::string> permission_requests_;
    std::vector<UserAuthorization> authorization_requests_;
};

} // namespace orvel
