// Weak handles to engine objects. Every scene object and component is Tracked: it owns a small
// shared life record that outlives it. A Ref<T> holds that record and a raw pointer, and reads
// empty as soon as its target is destroyed (Destroy marks the record at once, the memory goes at the
// end of the frame), so a Ref may be kept anywhere, across frames and co_await, and never dangles.
// A raw pointer from Get() is valid only until the end of the current frame: store the Ref instead.
// Main thread only.
#pragma once

#include "engine/check.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace orvel::engine {

// Shared by an object and every Ref to it.
struct Liveness {
    bool alive = true; // false from Destroy on: Refs read empty
    bool freed = false; // the object's memory is gone
};

class Tracked {
public:
    Tracked();
    virtual ~Tracked();
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    bool IsAlive() const { return life_->alive; }
    // Unique for the process, never reused.
    std::uint64_t Id() const { return id_; }
    const std::shared_ptr<Liveness>& Life() const { return life_; }

protected:
    void MarkDead() { life_->alive = false; }

private:
    std::shared_ptr<Liveness> life_;
    std::uint64_t id_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : target_(target) {
        if (target) life_ = static_cast<const Tracked*>(target)->Life();
    }
    Ref(T& target) : Ref(&target) {}
    template <class U>
        requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}

    // The target, or nullptr once it has been destroyed (or was never set).
    T* Get() const { return life_ && life_->alive ? target_ : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const {
        T* target = Get();
        ORVEL_ENGINE_CHECK(target != nullptr, "Ref used after its target was destroyed (test it first)");
        return target;
    }
    T& operator*() const { return *operator->(); }
    void Reset() {
        target_ = nullptr;
        life_.reset();
    }

    // The target as U when it is one, else an empty Ref.
    template <class U>
    Ref<U> As() const {
        return Ref<U>(dynamic_cast<U*>(Get()));
    }

    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

private:
    T* target_ = nullptr;
    std::shared_ptr<Liveness> life_;
};

} // namespace orvel::engine
