#pragma once

#include "journal.h"
#include "pipeline/typing/typingcontroller.h"
#include "shell/statusitem.h"

#include <functional>

namespace brevanto::test {

// The tray icon: keeps its menu and look; installing is noted as "statusItem", each look as "updateIcon".
class FakeStatusItem final : public StatusItem {
public:
    FakeStatusItem() = default;
    explicit FakeStatusItem(Journal* journal) : m_journal(journal) { }
    void install(std::function<MenuModel()> makeMenu) override
    {
        menu = std::move(makeMenu);
        note(m_journal, QStringLiteral("statusItem"));
    }
    void setLook(bool isTrusted, bool isDimmed, const QString& tip) override
    {
        trusted = isTrusted;
        dimmed = isDimmed;
        toolTip = tip;
        note(m_journal, QStringLiteral("updateIcon"));
    }
    [[nodiscard]] bool isInTray() const override { return inTray; }
    std::function<MenuModel()> menu;
    bool inTray = true;
    bool trusted = false;
    bool dimmed = false;
    QString toolTip;

private:
    Journal* m_journal = nullptr;
};

// The typing controller as the delegate drives it: each call is noted as "controller.<call>"; the language
// list is answered at once with `languages`.
class FakeTypingController final : public TypingController {
public:
    FakeTypingController() = default;
    explicit FakeTypingController(Journal* journal) : m_journal(journal) { }
    void start() override { note(m_journal, QStringLiteral("controller.start")); }
    void settingsChanged() override { note(m_journal, QStringLiteral("controller.settingsChanged")); }
    void replaceLine() override { note(m_journal, QStringLiteral("controller.replaceLine")); }
    void copyLastTranslation() override { note(m_journal, QStringLiteral("controller.copyLastTranslation")); }
    void rewriteFocused() override { note(m_journal, QStringLiteral("controller.rewriteFocused")); }
    void forgetTranslatorSessions() override { note(m_journal, QStringLiteral("controller.forgetSessions")); }
    void loadSupportedLanguages(std::function<void(QList<LanguageOption>)> done) override
    {
        note(m_journal, QStringLiteral("controller.loadLanguages"));
        done(languages);
    }
    QList<LanguageOption> languages;

private:
    Journal* m_journal = nullptr;
};

} // namespace brevanto::test
