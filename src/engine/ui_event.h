// Event: the handler list of a UI control (a button's click, a field's edit). Handlers run on the
// main thread inside Invoke, in the order they were added; a handler added or removed during an
// Invoke takes effect from the next one. Handlers capture Refs, not raw pointers.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace orvel::engine {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    using ListenerId = std::size_t;

    ListenerId AddListener(Handler handler) {
        handlers_.push_back({next_id_, std::move(handler)});
        return next_id_++;
    }
    void RemoveListener(ListenerId id) {
        std::erase_if(handlers_, [id](const Entry& entry) { return entry.id == id; });
    }
    void RemoveAllListeners() { handlers_.clear(); }
    std::size_t ListenerCount() const { return handlers_.size(); }

    void Invoke(Args... args) const {
        const std::vector<Entry> snapshot = handlers_;
        for (const Entry& entry : snapshot)
            if (entry.handler) entry.handler(args...);
    }

private:
    struct Entry {
        ListenerId id;
        Handler handler;
    };
    std::vector<Entry> handlers_;
    ListenerId next_id_ = 1;
};

} // namespace orvel::engine
