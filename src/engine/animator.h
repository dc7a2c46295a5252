// Animator: an animation controller driven by named triggers and parameters. Headless it animates
// nothing; it records what was set so tests and the window build can read it. Owned by its object.
#pragma once

#include "engine/component.h"

#include <map>
#include <string>
#include <vector>

namespace orvel::engine {

class Animator final : public Component {
public:
    void SetTrigger(const std::string& name) { triggers_.push_back(name); }
    void SetBool(const std::string& name, bool value) { bools_[name] = value; }
    void SetFloat(const std::string& name, float value) { floats_[name] = value; }
    void SetInteger(const std::string& name, int value) { integers_[name] = value; }
    bool GetBool(const std::string& name) const { return Find(bools_, name, false); }
    float GetFloat(const std::string& name) const { return Find(floats_, name, 0.0f); }
    int GetInteger(const std::string& name) const { return Find(integers_, name, 0); }

    // Every trigger set, oldest first.
    const std::vector<std::string>& Triggers() const { return triggers_; }
    std::string LastTrigger() const { return triggers_.empty() ? std::string() : triggers_.back(); }
    void ClearTriggers() { triggers_.clear(); }

private:
    template <class Map, class Value>
    static Value Find(const Map& map, const std::string& name, Value fallback) {
        auto found = map.find(name);
        return found == map.end() ? fallback : found->second;
    }
    std::vector<std::string> triggers_;
    std::map<std::string, bool> bools_;
    std::map<std::string, float> floats_;
    std::map<std::string, int> integers_;
};

} // namespace orvel::engine
