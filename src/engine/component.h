// Component: behaviour attached to a SceneObject, which owns it. The engine calls the hooks on the
// main thread:
//   Awake      once, when the component is on an active object and its object's build is complete
//              (a template or scene builder finishes first, so configured fields are set);
//   OnEnable   each time it becomes enabled on an active object (right after Awake the first time);
//   Start      once, before its first Update, at the start of the next frame's walk;
//   Update     every frame while enabled on an active object;
//   OnDisable  when it stops being enabled or active (also before OnDestroy);
//   OnDestroy  when it is destroyed (at the end of the frame), if Awake had run;
//   OnTriggerEnter/OnTriggerExit when a trigger volume on this object or the other one starts or stops
//              overlapping a collider (checked once per frame);
//   OnPointerDown when the pointer goes down on this object's UI element or collider;
//   OnApplicationQuit, OnApplicationFocus from the application.
// A component is reached through a Ref; its owner stays valid while the component is alive.
#pragma once

#include "engine/ref.h"

#include <glm/vec2.hpp>

#include <cstdint>

namespace orvel::engine {

class Collider;
class Engine;
class SceneObject;
class Routine;

struct PointerEvent {
    glm::vec2 position{0.0f}; // canvas units for UI elements, screen pixels for colliders
    int button = 0;
};

using RoutineId = std::uint64_t;

class Component : public Tracked {
public:
    Component() = default;
    ~Component() override = default;

    SceneObject& Object() const { return *object_; }
    Engine& GetEngine() const;

    // The component's own flag; it runs only while this is set and its object is active.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, awake and on an active object: what Update and the event hooks require.
    bool IsActiveAndEnabled() const { return effective_; }

    // Game time in seconds since start (the clock of this component's engine).
    float Now() const;

    // Starts a routine owned by this component: it runs to its first co_await now, then is resumed by
    // the frame loop, and ends when this component or its object is destroyed.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider& other) { (void)other; }
    virtual void OnTriggerExit(Collider& other) { (void)other; }
    virtual void OnPointerDown(const PointerEvent& event) { (void)event; }
    virtual void OnApplicationQuit() {}
    virtual void OnApplicationFocus(bool has_focus) { (void)has_focus; }

private:
    friend class Engine;
    friend class SceneObject;

    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool effective_ = false; // OnEnable has run without a matching OnDisable
    bool started_ = false;
    bool in_start_queue_ = false;
};

} // namespace orvel::engine
