#pragma once

namespace brevanto {

// The application's colour scheme.
class AppearanceBackend {
public:
    enum class Scheme { Light, Dark, System };
    virtual ~AppearanceBackend() = default;
    // Light or dark for the whole application; System follows the desktop's preference.
    virtual void apply(Scheme scheme) = 0;
    // Whether the application currently looks dark.
    [[nodiscard]] virtual bool isEffectivelyDark() const = 0;
};

} // namespace brevanto
