#pragma once

#include "core/defaults.h"
#include "core/rewritetone.h"
#include "platform/appearance.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace brevanto {

// The appearance of every window, stored as "light", "dark" or "system".
class AppearanceMode final {
public:
    enum Value { Light, Dark, System };
    constexpr AppearanceMode(Value v = Light) : m_value(v) { } // NOLINT: a mode is its case
    constexpr operator Value() const { return m_value; } // NOLINT: usable in switch

    // Exact, case-sensitive match; nothing for any other text.
    static std::optional<AppearanceMode> fromRawValue(const QString& value);
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QString title() const;
    static std::span<const AppearanceMode> allCases();

private:
    Value m_value;
};

// A thin typed view over the preferences: it keeps no copy of any value, so every read goes to the defaults
// store (with the default when the key is absent or of another type) and every write goes straight to it.
class Settings final {
public:
    explicit Settings(Defaults& defaults, AppearanceBackend* appearance = nullptr);

    [[nodiscard]] Defaults& defaults() const { return m_defaults; }

    [[nodiscard]] bool enabled() const;
    void setEnabled(bool value);
    [[nodiscard]] bool selectionActions() const;
    void setSelectionActions(bool value);
    [[nodiscard]] bool saveHistory() const;
    void setSaveHistory(bool value);
    [[nodiscard]] QString target() const;
    void setTarget(const QString& code);
    [[nodiscard]] QString source() const;
    void setSource(const QString& code);
    [[nodiscard]] QString nativeLanguage() const;
    void setNativeLanguage(const QString& code);
    [[nodiscard]] AppearanceMode appearance() const;
    void setAppearance(AppearanceMode mode); // stores, then applies
    [[nodiscard]] RewriteTone defaultTone() const;
    void setDefaultTone(RewriteTone tone);

    // Applications in which nothing is ever read, translated or offered (desktop IDs).
    [[nodiscard]] const QSet<QString>& ignoredBundleIDs() const;
    [[nodiscard]] bool isIgnored(const QString& bundleID) const { return ignoredBundleIDs().contains(bundleID); }

    void applyAppearance();
    // Stores the opposite of what the application shows now (a "system" setting becomes explicit).
    void toggleLightDark();
    // Stores the current time under "memberSince" when it holds nothing; true when it did.
    bool registerFirstLaunch(double secondsSince1970);
    bool registerFirstLaunch();

    // The user's own language code from the preferred languages ("en" when there are none).
    static QString defaultNativeLanguage();
    static QString defaultNativeLanguage(const QStringList& preferredLanguages);
    // The name itself when not empty; else the first word of the user's full name; else "there".
    static QString displayName(const QString& name);
    static QString displayName(const QString& name, const QString& fullName);
    // The full name of the current user from the password database ("" when unknown).
    static QString currentUserFullName();

private:
    Defaults& m_defaults;
    AppearanceBackend* m_appearance;
};

} // namespace brevanto
