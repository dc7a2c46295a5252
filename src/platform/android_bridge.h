// The bridge to Android classes: the application's current activity and static methods of a named
// class (the game calls "receiveActivityInstance" and "StartCheckerService" of
// "com.example.StatusCheckStarter"). A desktop has no Java side: DesktopAndroidBridge hands out a
// stand-in activity and records every call, results being empty. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvel {

inline constexpr std::string_view kStatusCheckStarterClass = "com.example.StatusCheckStarter";
inline constexpr std::string_view kReceiveActivityInstance = "receiveActivityInstance";
inline constexpr std::string_view kStartCheckerService = "StartCheckerService";

// A Java object held by the bridge; id 0 is null.
struct AndroidObject {
    std::uint64_t id = 0;
    friend bool operator==(const AndroidObject&, const AndroidObject&) = default;
};

using AndroidValue =
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double, std::string, AndroidObject>;

struct AndroidCall {
    std::string class_name;
    std::string method;
    std::vector<AndroidValue> arguments;
    friend bool operator==(const AndroidCall&, const AndroidCall&) = default;
};

class AndroidBridge {
  public:
    virtual ~AndroidBridge() = default;
    virtual AndroidObject CurrentActivity() = 0;
    // The method's result; std::monostate for void or when nothing answers.
    virtual AndroidValue CallStatic(std::string_view class_name, std::string_view method,
                                    std::vector<AndroidValue> arguments) = 0;
};

class DesktopAndroidBridge final : public AndroidBridge {
  public:
    static constexpr AndroidObject kDesktopActivity{1};

    AndroidObject CurrentActivity() override;
    AndroidValue CallStatic(std::string_view class_name, std::string_view method,
                            std::vector<AndroidValue> arguments) override;

    int activity_requests() const { return activity_requests_; }
    const std::vector<AndroidCall>& calls() const { return calls_; }

  private:
    int activity_requests_ = 0;
    std::vector<AndroidCall> calls_;
};

} // namespace orvel
