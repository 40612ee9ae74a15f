#pragma once

#include <memory>
#include <utility>

namespace brevanto {

// Tells a callback whether the plain (non-QObject) object that made it still exists. The object holds one
// guard as its last member, so that the guard ends before the rest of it; a callback carries watch() or is
// wrapped by guarded(), and checks before it touches the object. Main thread only.
class LifetimeGuard final {
public:
    class Watch final {
    public:
        Watch() = default;
        [[nodiscard]] bool alive() const { return !m_token.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class LifetimeGuard;
        explicit Watch(std::weak_ptr<const int> token) : m_token(std::move(token)) { }
        std::weak_ptr<const int> m_token;
    };

    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    [[nodiscard]] Watch watch() const { return Watch(m_token); }

    // fn, made to do nothing once the owner is gone.
    template<typename Fn> auto guarded(Fn fn) const
    {
        return [watch = watch(), fn = std::move(fn)](auto&&... args) mutable {
            if (watch)
                fn(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const int> m_token = std::make_shared<const int>(0);
};

} // namespace brevanto
