// Options: the session record that outlives every scene (who the user is, which race and world,
// where the world sits, where the player comes back from) and the saved login. The front-end scene
// carries a copy; the first one that runs Setup() becomes the persistent instance in Inst and every
// later copy removes itself. The saved login keeps the login in the preferences and the login
// digest (never the typed password) in the protected credential store. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "protocol/param_table.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::session {

// The preference and credential keys of the saved login.
inline constexpr std::string_view kSavedLoginKey = "User_Login";
inline constexpr std::string_view kSavedPasswordKey = "User_Password";

struct SavedLogin {
    std::string login;
    std::string digest;
};

class Options final : public engine::Component, public engine::InstanceSlot<Options> {
public:
    std::int32_t My_ID = std::numeric_limits<std::int32_t>::min();
    std::int32_t CurrentWorldId = std::numeric_limits<std::int32_t>::min();
    glm::vec3 World_Center{0.0f};
    float Min_X = 0.0f;
    float Min_Z = 0.0f;
    float Max_X = 0.0f;
    float Max_Z = 0.0f;
    ParamTable Event_zones;
    bool Have_Check_Point = false;
    std::string User_Login;
    // The login digest of the current user (GetStringHash of the typed password).
    std::string User_Password;
    float ARCore_Plain_Offset = 0.0f;
    bool ReturnFromGame = false;
    bool ReturnFromTrain = false;
    bool ReturnFromAdmin = false; // back from the admin console or the editor
    std::int64_t RaceId = -1;

    // Becomes the persistent instance, or removes this copy when one exists.
    void Setup();
    // Stores User_Login under "User_Login" and the digest in the credential store, then flushes.
    void Save_LoginPassword();

    // SHA-256 of the UTF-8 bytes of Text as 64 upper-case hexadecimal digits.
    static std::string GetStringHash(std::string_view Text);
    static bool LooksLikeDigest(std::string_view text);

    // The saved login, if "User_Login" exists and a credential goes with it. A credential that an
    // earlier installation left as a plain preference (the typed password) is moved out of the
    // preferences and replaced by its digest in the credential store.
    static std::optional<SavedLogin> LoadSavedLogin();
    static bool HasSavedLogin();
};

} // namespace orvel::session
