#include "settings/settings.h"

#include "settings/keys.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include <array>

namespace brevanto {

namespace {

// A stored language preference: only a string that is a language code ("en", "pt-BR", "zh-TW") counts.
// Anything else (a Boolean, a number, a stray word) reads as absent, so the default applies rather than a
// code no language has.
std::optional<QString> languagePreference(const Defaults& defaults, const QString& key)
{
    const QVariant value = defaults.object(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString code = value.toString();
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})*$"));
    if (!shape.match(code).hasMatch())
        return std::nullopt;
    const QLocale::Language language = QLocale(code).language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return std::nullopt;
    return code;
}

// Terminals, password managers and the keyring manager: never read, translated or offered. A terminal
// missing here is still refused by its field's role.
const QSet<QString>& ignoredSet()
{
    static const QSet<QString> ids {
        QStringLiteral("org.gnome.Terminal"),
        QStringLiteral("org.gnome.Console"),
        QStringLiteral("org.kde.konsole"),
        QStringLiteral("xterm"),
        QStringLiteral("debian-xterm"),
        QStringLiteral("dev.warp.Warp"),
        QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("kitty"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("org.xfce.terminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("org.lxqt.QTerminal"),
        QStringLiteral("com.gexperts.Tilix"),
        QStringLiteral("terminator"),
        QStringLiteral("Alacritty"),
        QStringLiteral("org.alacritty.Alacritty"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"),
        QStringLiteral("footclient"),
        QStringLiteral("org.codeberg.dnkl.foot"),
        QStringLiteral("1password"),
        QStringLiteral("org.keepassxc.KeePassXC"),
        QStringLiteral("bitwarden"),
        QStringLiteral("org.gnome.seahorse.Application"),
    };
    return ids;
}

} // namespace

std::optional<AppearanceMode> AppearanceMode::fromRawValue(const QString& value)
{
    for (const auto& mode : allCases()) {
        if (mode.rawValue() == value)
            return mode;
    }
    return std::nullopt;
}

QString AppearanceMode::rawValue() const
{
    switch (m_value) {
    case Light:
        return QStringLiteral("light");
    case Dark:
        return QStringLiteral("dark");
    case System:
        return QStringLiteral("system");
    }
    return {};
}

QString AppearanceMode::title() const
{
    switch (m_value) {
    case Light:
        return QStringLiteral("Light");
    case Dark:
        return QStringLiteral("Dark");
    case System:
        return QStringLiteral("Match system");
    }
    return {};
}

std::span<const AppearanceMode> AppearanceMode::allCases()
{
    static const std::array<AppearanceMode, 3> all { Light, Dark, System };
    return all;
}

Settings::Settings(Defaults& defaults, AppearanceBackend* appearance) : m_defaults(defaults), m_appearance(appearance)
{ }

bool Settings::enabled() const
{
    return m_defaults.boolStrict(Keys::enabled, true);
}

void Settings::setEnabled(bool value)
{
    m_defaults.set(Keys::enabled, value);
}

bool Settings::selectionActions() const
{
    return m_defaults.boolStrict(Keys::selectionActions, true);
}

void Settings::setSelectionActions(bool value)
{
    m_defaults.set(Keys::selectionActions, value);
}

bool Settings::saveHistory() const
{
    return m_defaults.boolStrict(Keys::saveHistory, true);
}

void Settings::setSaveHistory(bool value)
{
    m_defaults.set(Keys::saveHistory, value);
}

QString Settings::target() const
{
    return languagePreference(m_defaults, Keys::target).value_or(QStringLiteral("fr"));
}

void Settings::setTarget(const QString& code)
{
    m_defaults.set(Keys::target, code);
}

QString Settings::source() const
{
    if (m_defaults.object(Keys::source) == QVariant(QStringLiteral("auto")))
        return QStringLiteral("auto");
    return languagePreference(m_defaults, Keys::source).value_or(QStringLiteral("auto"));
}

void Settings::setSource(const QString& code)
{
    m_defaults.set(Keys::source, code);
}

QString Settings::nativeLanguage() const
{
    if (auto value = languagePreference(m_defaults, Keys::nativeLanguage))
        return *value;
    return defaultNativeLanguage();
}

void Settings::setNativeLanguage(const QString& code)
{
    m_defaults.set(Keys::nativeLanguage, code);
}

AppearanceMode Settings::appearance() const
{
    return AppearanceMode::fromRawValue(m_defaults.string(Keys::appearance).value_or(QString()))
        .value_or(AppearanceMode::Light);
}

void Settings::setAppearance(AppearanceMode mode)
{
    m_defaults.set(Keys::appearance, mode.rawValue());
    applyAppearance();
}

RewriteTone Settings::defaultTone() const
{
    if (auto word = m_defaults.string(Keys::defaultTone)) {
        if (auto tone = RewriteTone::fromRawValue(*word))
            return *tone;
    }
    return RewriteTone::Auto;
}

void Settings::setDefaultTone(RewriteTone tone)
{
    m_defaults.set(Keys::defaultTone, tone.rawValue());
}

const QSet<QString>& Settings::ignoredBundleIDs() const
{
    return ignoredSet();
}

void Settings::applyAppearance()
{
    if (!m_appearance)
        return;
    switch (appearance()) {
    case AppearanceMode::Light:
        m_appearance->apply(AppearanceBackend::Scheme::Light);
        break;
    case AppearanceMode::Dark:
        m_appearance->apply(AppearanceBackend::Scheme::Dark);
        break;
    case AppearanceMode::System:
        m_appearance->apply(AppearanceBackend::Scheme::System);
        break;
    }
}

void Settings::toggleLightDark()
{
    const bool dark = m_appearance && m_appearance->isEffectivelyDark();
    m_defaults.set(Keys::appearance, dark ? QStringLiteral("light") : QStringLiteral("dark"));
    applyAppearance();
}

bool Settings::registerFirstLaunch(double secondsSince1970)
{
    if (m_defaults.contains(Keys::memberSince))
        return false;
    m_defaults.set(Keys::memberSince, secondsSince1970);
    return true;
}

bool Settings::registerFirstLaunch()
{
    return registerFirstLaunch(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

QString Settings::defaultNativeLanguage()
{
    return defaultNativeLanguage(QLocale::system().uiLanguages());
}

QString Settings::defaultNativeLanguage(const QStringList& preferredLanguages)
{
    const QString first = preferredLanguages.isEmpty() ? QStringLiteral("en") : preferredLanguages.first();
    const QLocale locale(first);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("en");
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? QStringLiteral("en") : code;
}

QString Settings::displayName(const QString& name)
{
    return displayName(name, currentUserFullName());
}

QString Settings::displayName(const QString& name, const QString& fullName)
{
    if (!name.isEmpty())
        return name;
    const QStringList pieces = fullName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("there") : pieces.first();
}

QString Settings::currentUserFullName()
{
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_gecos)
        return {};
    // The GECOS field holds the full name before the first comma.
    return QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0);
}

} // namespace brevanto
