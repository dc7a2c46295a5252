// The class-wide single-instance slot `Inst`. A manager derives from InstanceSlot<Itself> next to
// Component, and publishes itself with one line in Awake or Start:
//     if (!ClaimInst(Survive::SceneChanges)) return;
// The first copy takes the slot (and, if asked, marks its object to survive scene changes); a later
// copy while the first is alive destroys its own object and returns false. The slot is a Ref: it
// reads empty once the instance is destroyed. Main thread only.
#pragma once

#include "engine/engine.h"
#include "engine/ref.h"

namespace orvel::engine {

enum class Survive { SceneOnly, SceneChanges };

template <class T>
class InstanceSlot {
public:
    static inline Ref<T> Inst;

protected:
    bool ClaimInst(Survive survive = Survive::SceneOnly) {
        T* self = static_cast<T*>(this);
        if (Inst && Inst.Get() != self) {
            self->GetEngine().Destroy(&self->Object());
            return false;
        }
        Inst = Ref<T>(self);
        if (survive == Survive::SceneChanges) self->GetEngine().DontDestroyOnLoad(&self->Object());
        return true;
    }
};

} // namespace orvel::engine
