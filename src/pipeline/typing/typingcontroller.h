#pragma once

#include "core/languageoption.h"

#include <QList>
#include <QObject>

#include <functional>

namespace brevanto {

// What the application delegate needs of the typing controller: starting it, telling it that settings
// changed, the three typing actions, and the translator's language list and sessions. What the user asks of
// the application through the bubble, and a change of trust, the controller announces through its signals.
class TypingController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TypingController() override = default;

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

signals:
    // The user chose to pick the applications Brevanto works in (the More menu).
    void openAppsRequested();
    // The user asked to sign in (the sign-in nudge).
    void signInNeeded();
    // The accessibility trust as the typing loop saw it change, and as it first saw it.
    void trustChanged(bool trusted);
};

} // namespace brevanto
