/*
 * Small scene components driven by the engine's callbacks, with no state shared between them. Two
 * of them start the session from Start(), and the rest act on engine settings, platform services
 * or their own scene objects. Permissions, the Android bridge and location are looked up through
 * Services() at each use, and a missing one means the step is skipped.
 */
#include "session/scene_managers.h"

#include "engine/engine.h"
#include "platform/android_bridge.h"
#include "platform/location.h"
#include "platform/log.h"
#include "platform/permissions.h"
#include "session/client_services.h"
#include "session/scene_loader.h"
#include "session/text_format.h"

namespace orvel::session {

// These settings belong to the engine, not to the scene, so they outlast this component. With
// Never_Sleep off, the timeout keeps its earlier value.
void Main_Scene_Manager::Awake() {
    engine::RuntimeSettings& settings = GetEngine().Settings();
    settings.run_in_background = true;
    if (Never_Sleep) settings.sleep_timeout = engine::SleepTimeout::NeverSleep;
}

// The console comes first, so it is set up before the session's Initialize() runs. Either may be
// unset.
void Main_Scene_Manager::Start() {
    if (LogConsoleOwner* chat = _Chat.Get()) chat->Initialize();
    if (_Photon) _Photon->Initialize();
}

void Main_Scene_Manager::BU_Start() { GetEngine().Scenes().LoadScene(kGameScene); }

void Builder_Scene_Manager::Start() {
    LogDebug("ini Photon");
    if (_Photon) _Photon->Initialize();
    LogDebug("Photon ini succes");
}

void Android_Permision_Manager::Start() { StartRoutine(AskCameraThenMicrophone()); }

engine::Routine Android_Permision_Manager::AskCameraThenMicrophone() {
    for (const UserAuthorization kind : {UserAuthorization::WebCam, UserAuthorization::Microphone}) {
        // Looked up again on each pass, because frames go by during the wait and the service may
        // be gone by then.
        Permissions* permissions = Services().permissions;
        if (!permissions) co_return;
        permissions->RequestUserAuthorization(kind);
        // Holds back the microphone request until the camera one is answered; a vanished service
        // also ends the wait.
        co_await engine::WaitUntil{[kind] {
            const Permissions* now = Services().permissions;
            return !now || now->UserAuthorizationState(kind) != AuthorizationState::Pending;
        }};
        // The answer is looked at and not acted on: a refusal is asked again at the next focus change.
    }
}

// The argument is ignored, so losing focus triggers the check as well as gaining it.
void Android_Permision_Manager::OnApplicationFocus(bool) {
    Permissions* permissions = Services().permissions;
    if (!permissions) return;
    if (!permissions->HasUserAuthorizedPermission(kPermissionCamera)) permissions->RequestUserPermission(kPermissionCamera);
    if (!permissions->HasUserAuthorizedPermission(kPermissionFineLocation))
        permissions->RequestUserPermission(kPermissionFineLocation);
}

// The activity is handed over before the service is started; keep this order.
void Service::Start() {
    sendActivityReference(std::string(kStatusCheckStarterClass));
    startService();
}

void Service::sendActivityReference(const std::string& packageName) {
    AndroidBridge* bridge = Services().android;
    if (!bridge) return;
    const AndroidObject activity = bridge->CurrentActivity();
    // Despite its name, packageName is the class whose static method is called.
    bridge->CallStatic(packageName, kReceiveActivityInstance, {activity});
}

void Service::startService() {
    if (AndroidBridge* bridge = Services().android)
        bridge->CallStatic(kStatusCheckStarterClass, kStartCheckerService, {});
}

void Sensors_Manager::OnApplicationQuit() {
    if (LocationService* location = Services().location) location->Stop();
}

void Manager_Loader::Update() {
    // Scaled by frame time, so the speed does not depend on the frame rate: 90 degrees per second
    // over 0.02 s adds 1.8. The angle is never wrapped, and the text shows it rather than any
    // progress, so after ten seconds it stands near 900.
    Rotation_Z += Rotation_Speed * GetEngine().GetClock().DeltaTime();
    if (Image_Loading) Image_Loading->Object().SetLocalEulerAngles({0.0f, 0.0f, Rotation_Z});
    if (Text_Loading) Text_Loading->text = "Loading... [ " + ShortestNumber(Rotation_Z) + " ]";
}

void Scene_Manager::Awake() {
    if (_Vol_Light_Render) _Vol_Light_Render->SetEnabled(true);
}

} // namespace orvel::session
