#pragma once

#include "core/languageoption.h"

#include <QList>

#include <functional>

namespace brevanto {

// What the application delegate needs of the typing controller: starting it, telling it that settings
// changed, the three typing actions, and the translator's language list and sessions. The controller
// reports back through the three callbacks, which the delegate fills at launch.
class TypingController {
public:
    virtual ~TypingController() = default;

    virtual void start() = 0;
    // Re-reads every setting the typing loop depends on.
    virtual void settingsChanged() = 0;
    virtual void replaceLine() = 0;
    virtual void copyLastTranslation() = 0;
    virtual void rewriteFocused() = 0;
    // The translator drops its sessions, so that newly installed languages are used.
    virtual void forgetTranslatorSessions() = 0;
    // The rows of the languages the translator supports, in display order; an empty list when unknown.
    virtual void loadSupportedLanguages(std::function<void(QList<LanguageOption>)> done) = 0;

    // Whether this process holds a hot key (HotKey::Id): another program may hold the combination, and then
    // a title names no key. Absent: every hot key is held.
    std::function<bool(quint32 hotKeyId)> holdsHotKey;

    std::function<void()> onOpenApps;
    std::function<void()> onSignInNeeded;
    std::function<void(bool trusted)> onTrustChange;
};

} // namespace brevanto
