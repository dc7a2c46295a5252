/*
 * Stands in for Java on a desktop: an activity request is counted and gets one fixed object, and a
 * static call is logged, recorded in order and answered with the empty value.
 */
#include "platform/android_bridge.h"

#include "platform/log.h"

namespace orvel {

AndroidObject DesktopAndroidBridge::CurrentActivity() {
    ++activity_requests_;
    return kDesktopActivity;
}

AndroidValue DesktopAndroidBridge::CallStatic(std::string_view class_name, std::string_view method,
                                              std::vector<AndroidValue> arguments) {
    LogDebug("android bridge (desktop): " + std::string(class_name) + "." + std::string(method) + " with " +
             std::to_string(arguments.size()) + " arguments");
    // The arguments are moved away here, so the log line above has to read their count first.
    calls_.push_back({std::string(class_name), std::string(method), std::move(arguments)});
    return std::monostate{};
}

} // namespace orvel
