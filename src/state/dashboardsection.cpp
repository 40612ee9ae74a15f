/*
 * Converts dashboard pages to and from text and lists them in a fixed order. Parsing has no table
 * of its own: it compares the input with rawValue() of each listed page, so both directions agree.
 * A new page therefore needs an entry in the list as well as a case in the switch.
 */
#include "state/dashboardsection.h"

#include <array>

namespace brevanto {

namespace {
constexpr std::array<DashboardSection, 7> all
    = { DashboardSection::Overview, DashboardSection::History, DashboardSection::Languages, DashboardSection::Apps,
          DashboardSection::Settings, DashboardSection::Profile, DashboardSection::Help };
} // namespace

std::optional<DashboardSection> DashboardSection::fromRawValue(const QString& value)
{
    for (const auto section : all) {
        if (section.rawValue() == value)
            return section;
    }
    return std::nullopt;
}

QString DashboardSection::rawValue() const
{
    switch (m_value) {
    case Overview:
        return QStringLiteral("overview");
    case History:
        return QStringLiteral("history");
    case Languages:
        return QStringLiteral("languages");
    case Apps:
        return QStringLiteral("apps");
    case Settings:
        return QStringLiteral("settings");
    case Profile:
        return QStringLiteral("profile");
    case Help:
        return QStringLiteral("help");
    }
    // Reached only when m_value matches no enumerator; the text is then the default page's.
    return QStringLiteral("overview");
}

std::span<const DashboardSection> DashboardSection::allCases()
{
    // The span refers to the static array, so it stays valid after the call.
    return all;
}

} // namespace brevanto
