#pragma once

#include <QString>

#include <optional>
#include <span>

namespace brevanto {

// The dashboard's pages; the raw value is the case name.
class DashboardSection final {
public:
    enum Value { Overview, History, Languages, Apps, Settings, Profile, Help };
    constexpr DashboardSection(Value v = Overview) : m_value(v) { } // NOLINT: a section is its case
    constexpr operator Value() const { return m_value; } // NOLINT: usable in switch

    // Exact, case-sensitive match of the raw value; nothing for any other text.
    static std::optional<DashboardSection> fromRawValue(const QString& value);
    [[nodiscard]] QString rawValue() const;
    static std::span<const DashboardSection> allCases();

private:
    Value m_value;
};

} // namespace brevanto
