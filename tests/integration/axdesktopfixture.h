#pragma once

// The real desktop for the accessibility tests: AT-SPI, X11, XTest and the clipboard in the private
// session of session.sh, and an AX over them.
#include "core/log.h"
#include "core/scheduler.h"
#include "fieldapp.h"
#include "pipeline/accessibility/ax.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/pasteboard_x11.h"
#include "platform/linux/workspace_x11.h"
#include "settings/settings.h"

#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace brevanto::test {

class AXDesktopFixture : public QObject {
protected:
    void setUpDesktop()
    {
        // A desktop entry that claims the GTK helper's window class: its ID is the application's ID.
        const QString apps
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
        QVERIFY(QDir().mkpath(apps));
        QFile entry(apps + QStringLiteral("/org.example.FieldTest.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Field Test\nExec=true\n"
                    "StartupWMClass=brevanto-gtk-field\n");
        entry.close();

        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs the X11 session of session.sh");
        Log::setPathForTesting(m_dir.filePath("debug.log"));
        m_defaults = std::make_unique<Defaults>(m_dir.path(), Defaults::appDomain);
        m_settings = std::make_unique<Settings>(*m_defaults);
        m_ax = std::make_unique<AX>(m_accessibility, m_workspace, m_pasteboard, m_keys, m_scheduler, *m_settings);
        m_ax->configureTimeouts();
        QVERIFY(m_workspace.isConnected());
        QVERIFY(m_ax->isTrusted());
    }

    // Runs one write to its end (the event loop turning meanwhile).
    static std::optional<AX::WriteResult> write(AX& ax, const AX::WriteTarget& target, const QString& text)
    {
        auto result = std::make_shared<std::optional<AX::WriteResult>>();
        ax.write(target, text, [result](AX::WriteResult r) { *result = r; });
        eventually([&] { return result->has_value(); }, 8000);
        return *result;
    }
    std::optional<AX::WriteResult> write(const AX::WriteTarget& target, const QString& text)
    {
        return write(*m_ax, target, text);
    }
    // The clipboard's text, read as the application reads it (the event loop turning meanwhile).
    std::optional<QString> clipboardText()
    {
        auto read = std::make_shared<std::optional<std::optional<QString>>>();
        m_pasteboard.readString([read](std::optional<QString> text) { *read = std::move(text); });
        eventually([&] { return read->has_value(); }, 5000);
        return read->value_or(std::nullopt);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    AtspiAccessibility m_accessibility;
    X11Workspace m_workspace;
    X11Pasteboard m_pasteboard;
    XTestKeySynthesizer m_keys;
    QtScheduler m_scheduler;
    std::unique_ptr<AX> m_ax;
};

} // namespace brevanto::test
