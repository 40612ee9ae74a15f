#pragma once
// The typing controller as its tests run it: preferences in a fresh folder, the virtual clock, the
// accessibility, workspace, clipboard, key and selection doubles, the translator over the fake engine, and a
// bubble, a usage recorder and a history that keep what they are given. A test class derives from it next to
// QObject, calls resetFixture() at the start of each test, sets the preferences it needs and builds the
// controller from controllerServices(), adding what only it uses (a rewriter, the More menu's callbacks).
#include "controllerdoubles.h"
#include "core/defaults.h"
#include "core/log.h"
#include "fakedesktop.h"
#include "fakeeventmonitor.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/translatecontroller.h"
#include "recordingusage.h"
#include "settings/settings.h"
#include "translationdoubles.h"
#include "virtualscheduler.h"

#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brevanto::test {

class ControllerFixture {
protected:
    // `app` (with `pid`) is the front application. Every pair is installed, English and Spanish are the
    // engine's languages, and a text translates to "es:<text>" on the next turn of the clock.
    void resetFixture(qint64 pid, const QString& app)
    {
        m_controller.reset();
        m_copy.reset();
        m_ax.reset(); // before the backend and the scheduler it uses
        m_dir = std::make_unique<QTemporaryDir>();
        Log::setPathForTesting(m_dir->filePath("debug.log"));
        m_defaults = std::make_unique<Defaults>(m_dir->path(), Defaults::appDomain);
        m_settings = std::make_unique<Settings>(*m_defaults);
        m_scheduler = std::make_unique<VirtualScheduler>();
        m_backend = std::make_unique<FakeAccessibility>();
        m_workspace = std::make_unique<FakeWorkspace>();
        m_workspace->front = RunningApp { pid, app, QStringLiteral("Editor") };
        m_pasteboard = std::make_unique<FakePasteboard>();
        m_keys = std::make_unique<FakeKeys>();
        m_keys->clipboard = [this] { return m_pasteboard->value; };
        m_keys->onPaste = [this, pid] { m_backend->paste(pid, m_pasteboard->value); };
        m_monitor = std::make_unique<FakeEventMonitor>();
        m_primary = std::make_unique<FakePrimarySelection>(*m_scheduler);
        m_ax = std::make_unique<AX>(*m_backend, *m_workspace, *m_pasteboard, *m_keys, *m_scheduler, *m_settings,
            AX::Hooks { .hotKeyActive = [this] { return m_hotKeyHeld; },
                .readPrimary = [this](auto done) { m_primary->readText(std::move(done)); } });
        m_engine = std::make_unique<FakeEngine>(*m_scheduler);
        m_engine->otherPairs = PairStatus::Installed;
        m_engine->languages = { QStringLiteral("en"), QStringLiteral("es") };
        m_engine->translation = [](const QString& text) { return QStringLiteral("es:") + text; };
        m_recognizer.result.clear();
        m_translator = std::make_unique<Translator>(*m_engine, m_recognizer, *m_settings, *m_scheduler, nullptr);
        m_opaque.reset();
        m_copy = std::make_unique<CopySelection>(CopySelection::Services { *m_scheduler, *m_monitor, *m_primary,
            *m_workspace, *m_settings, [this] { return m_ax->isTrusted(); }, [this] { return m_active; },
            [this](const QSet<QString>&) { return m_opaque; } });
        m_bubble = RecordingBubble();
        m_usage = RecordingUsage();
        m_saved.clear();
        m_active = true;
        m_seen = true;
        m_needsSignIn = false;
        m_paused = false;
        m_hotKeyHeld = false;
        m_heldElsewhere.clear();
    }

    // The services the application hands the controller, over the fixture's parts: the account, the guide and
    // the hot keys answer as the members below say, and the history keeps its records in m_saved.
    TranslateController::Services controllerServices()
    {
        return {
            .scheduler = *m_scheduler,
            .settings = *m_settings,
            .ax = *m_ax,
            .translator = *m_translator,
            .overlay = m_bubble,
            .copySelection = *m_copy,
            .workspace = *m_workspace,
            .pasteboard = *m_pasteboard,
            .usage = m_usage,
            .isAccountActive = [this] { return m_active; },
            .needsSignIn = [this] { return m_needsSignIn; },
            .isAccountPaused = [this] { return m_paused; },
            .onboardingSeen = [this] { return m_seen; },
            .saveHistory = [this](const HistoryEntry& e, HistoryEntry::Action a) { m_saved.emplace_back(e, a); },
            .hotKeyActive = [this] { return m_hotKeyHeld; },
            .holdsHotKey = [this](quint32 id) { return !m_heldElsewhere.contains(id); },
        };
    }

    // A new controller in place of the last one; not started.
    void buildController(TranslateController::Services services)
    {
        m_controller.reset();
        m_controller = std::make_unique<TranslateController>(std::move(services));
    }

    // Ends the controller and the selection probe, which outlive no test.
    void endController()
    {
        m_controller.reset();
        m_copy.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<VirtualScheduler> m_scheduler;
    std::unique_ptr<FakeAccessibility> m_backend;
    std::unique_ptr<FakeWorkspace> m_workspace;
    std::unique_ptr<FakePasteboard> m_pasteboard;
    std::unique_ptr<FakeKeys> m_keys;
    std::unique_ptr<FakeEventMonitor> m_monitor;
    std::unique_ptr<FakePrimarySelection> m_primary;
    std::unique_ptr<AX> m_ax;
    std::unique_ptr<FakeEngine> m_engine;
    FakeRecognizer m_recognizer;
    std::unique_ptr<Translator> m_translator;
    // The element the selection probe finds in the front application (none: nothing to probe).
    std::optional<AX::OpaqueTarget> m_opaque;
    std::unique_ptr<CopySelection> m_copy;
    RecordingBubble m_bubble;
    RecordingUsage m_usage;
    std::vector<std::pair<HistoryEntry, HistoryEntry::Action>> m_saved;
    bool m_active = true; // the account is active
    bool m_seen = true; // the guide was finished
    bool m_needsSignIn = false;
    bool m_paused = false; // the account waits for a sign-in
    bool m_hotKeyHeld = false; // one of our hot keys is held
    QSet<quint32> m_heldElsewhere; // hot keys another program holds
    std::unique_ptr<TranslateController> m_controller;
};

} // namespace brevanto::test
