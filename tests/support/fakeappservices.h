#pragma once

#include "journal.h"
#include "platform/accessibilitytrust.h"
#include "platform/appearance.h"
#include "platform/hotkeys.h"
#include "platform/loginitem.h"
#include "platform/runningapps.h"
#include "platform/urlopener.h"
#include "state/trustprompt.h"

#include <QList>
#include <QSet>
#include <QUrl>

namespace brevanto::test {

// Hot keys without a display: registrations are remembered (and noted as "hotKey <id>"), press() plays a
// key press. A combination another program holds is refused.
class FakeHotKeyBackend final : public HotKeyBackend {
public:
    struct Registration {
        quint32 id;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    FakeHotKeyBackend() = default;
    explicit FakeHotKeyBackend(Journal* journal) : m_journal(journal) { }
    bool registerHotKey(quint32 id, int key, Qt::KeyboardModifiers modifiers) override
    {
        registrations.append({ id, key, modifiers });
        note(m_journal, QStringLiteral("hotKey %1").arg(id));
        return !heldElsewhere.contains(id);
    }
    [[nodiscard]] bool isHotKeyActive() const override { return active; }
    // Emits the press of the registered combination (the most recent registration wins, as it would on
    // a real desktop where each registration is its own grab).
    bool press(int key, Qt::KeyboardModifiers modifiers)
    {
        for (auto it = registrations.crbegin(); it != registrations.crend(); ++it) {
            if (it->key == key && it->modifiers == modifiers) {
                emit pressed(it->id);
                return true;
            }
        }
        return false;
    }
    void pressId(quint32 id) { emit pressed(id); }

    QList<Registration> registrations;
    QSet<quint32> heldElsewhere; // ids whose combinations another program holds
    bool active = false;

private:
    Journal* m_journal = nullptr;
};

class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    FakeAccessibilityTrust() = default;
    explicit FakeAccessibilityTrust(bool trustedAtStart) : trusted(trustedAtStart) { }
    [[nodiscard]] bool isTrusted() const override { return trusted; }
    [[nodiscard]] Obstacle obstacle() const override { return blocked; }
    bool enableAccessibility() override
    {
        ++enableCalls;
        if (!refuseEnable)
            trusted = true;
        return !refuseEnable;
    }
    bool openAccessibilitySettings() override
    {
        ++settingsOpened;
        return hasSettings;
    }
    // The desktop changed its switch: listeners hear of it, as from the bus's signal.
    void setTrusted(bool value)
    {
        trusted = value;
        notifyChanged();
    }
    bool trusted = false;
    Obstacle blocked = Obstacle::None;
    bool refuseEnable = false;
    bool hasSettings = true;
    int enableCalls = 0;
    int settingsOpened = 0;
};

// A login-item service whose registration can be made to fail.
class FakeLoginItem final : public LoginItemService {
public:
    [[nodiscard]] bool isEnabled() const override { return enabled; }
    bool registerItem(QString* error) override
    {
        if (failRegister) {
            if (error)
                *error = failure;
            return false;
        }
        enabled = true;
        return true;
    }
    bool unregisterItem(QString* error) override
    {
        if (failUnregister) {
            if (error)
                *error = failure;
            return false;
        }
        enabled = false;
        return true;
    }
    bool enabled = false;
    bool failRegister = false;
    bool failUnregister = false;
    QString failure = QStringLiteral("permission denied");
};

// Remembers every address it was asked to open; `works` false: like a desktop with no browser.
class FakeUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return works;
    }
    QList<QUrl> opened;
    bool works = true;
};

// Remembers every scheme applied (each noted as "appearance"); the application looks dark after Dark, or
// after System on a dark desktop.
class FakeAppearance final : public AppearanceBackend {
public:
    FakeAppearance() = default;
    explicit FakeAppearance(Journal* journal) : m_journal(journal) { }
    void apply(Scheme scheme) override
    {
        applied.append(scheme);
        dark = scheme == Scheme::System ? systemDark : scheme == Scheme::Dark;
        note(m_journal, QStringLiteral("appearance"));
    }
    [[nodiscard]] bool isEffectivelyDark() const override { return dark; }
    QList<Scheme> applied;
    bool dark = false;
    bool systemDark = false;

private:
    Journal* m_journal = nullptr;
};

// Counts the prompts (each noted as "trustPrompt").
class FakeTrustPrompt final : public TrustPrompt {
public:
    FakeTrustPrompt() = default;
    explicit FakeTrustPrompt(Journal* journal) : m_journal(journal) { }
    void promptForTrust() override
    {
        ++prompts;
        note(m_journal, QStringLiteral("trustPrompt"));
    }
    int prompts = 0;

private:
    Journal* m_journal = nullptr;
};

class FakeRunningApplications final : public RunningApplications {
public:
    [[nodiscard]] QList<RunningApp> regularApplications() const override { return apps; }
    QList<RunningApp> apps;
};

} // namespace brevanto::test
