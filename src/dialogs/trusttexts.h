#pragma once

#include <QString>

// Every text of the dialog that asks to switch on the desktop's accessibility support, and of the message shown
// where it can't be switched on.
namespace brevanto::TrustTexts {

inline const QString accessibilityEnableFailed
    = QStringLiteral("accessibility: could not switch on the desktop's accessibility support");

// The consent dialog that stands in for the system's accessibility prompt.
inline const QString trustTitle = QStringLiteral("Accessibility Access");
inline const QString trustText
    = QStringLiteral("Brevanto reads the line you type in other applications to translate it. For that, the system's "
                     "accessibility support must be on.");
inline const QString trustQuestion = QStringLiteral("Turn on accessibility support now?");
inline const QString trustAccept = QStringLiteral("Turn On");
inline const QString trustDecline = QStringLiteral("Not Now");

// Where accessibility can't be switched on at all: one message instead of the consent dialog.
inline const QString cannotWorkTitle = QStringLiteral("Brevanto");
inline const QString needsX11 = QStringLiteral("Brevanto needs an X11 session");
inline const QString needsX11Detail
    = QStringLiteral("Reading the line you type in other applications, the hot keys and the selection actions only "
                     "work in an X11 session. Choose an X11 (Xorg) session when you log in to use Brevanto.");
inline const QString needsAccessibilityBus = QStringLiteral("Brevanto needs the desktop's accessibility support");
inline const QString needsAccessibilityBusDetail
    = QStringLiteral("No accessibility bus answers in this session, so Brevanto can't read the line you type in other "
                     "applications. Install the desktop's accessibility support (at-spi2-core) and log in again.");
inline QString cannotWorkLog(const QString& why)
{
    return QStringLiteral("accessibility: ") + why + QStringLiteral("; no consent asked");
}

} // namespace brevanto::TrustTexts
