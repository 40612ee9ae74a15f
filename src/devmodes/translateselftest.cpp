/*
 * Runs a fixed list of translations one after another and prints a timed line for each. run()
 * awaits one outcome before it asks for the next, so the times do not overlap, and describe()
 * spells out whatever was not a translation. A failure is counted and the run goes on; the count
 * decides the status handed over at the end.
 */
#include "devmodes/translateselftest.h"

#include "core/scheduler.h"
#include "devmodes/texts.h"
#include "pipeline/translation/translator.h"

#include <QSysInfo>

namespace brevanto::TranslateSelfTest {

namespace {

// The outcome's case name, then its values in parentheses.
QString describe(const TranslationOutcome& outcome)
{
    // There is no default label, so a compiler can warn about a kind without a case. SameLanguage
    // has no values to print and leaves the switch for the plain name below.
    switch (outcome.kind) {
    case TranslationOutcome::Kind::Translated:
        return QStringLiteral("translated(%1)").arg(outcome.text);
    case TranslationOutcome::Kind::NeedsDownload:
        return QStringLiteral("needsDownload(%1, %2)").arg(outcome.source, outcome.target);
    case TranslationOutcome::Kind::Unsupported:
        return QStringLiteral("unsupported(%1, %2)").arg(outcome.source, outcome.target);
    case TranslationOutcome::Kind::Failed:
        return QStringLiteral("failed(%1)").arg(outcome.message);
    case TranslationOutcome::Kind::SameLanguage:
        break;
    }
    return QStringLiteral("sameLanguage");
}

} // namespace

const QList<Case>& cases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid while run() is suspended.
    static const QList<Case> list {
        { QStringLiteral("What's for dinner tonight?"), QStringLiteral("en"), QStringLiteral("fr") },
        { QStringLiteral("I will send the report tomorrow morning."), QStringLiteral("en"), QStringLiteral("fr") },
        { QStringLiteral("Where is the train station?"), QStringLiteral("en"), QStringLiteral("hi") },
        { QStringLiteral("Thank you so much for your help."), QStringLiteral("en"), QStringLiteral("fr") },
    };
    return list;
}

// The translator and scheduler are references used after each wait, so both must live until
// finished is called. The two callbacks are kept by value.
Task run(Translator& translator, Scheduler& scheduler, bool windowPathForced, std::function<void(QString)> print,
    std::function<void(int)> finished)
{
    const Duration started = scheduler.now();
    print(DevModeTexts::pathLine(windowPathForced, QSysInfo::buildCpuArchitecture()));
    int failed = 0;
    for (const Case& c : cases()) {
        const Duration caseStarted = scheduler.now();
        auto answer = translator.translation(c.text, c.from, c.to);
        const TranslationOutcome outcome = co_await answer;
        const qint64 ms = (scheduler.now() - caseStarted).count();
        if (outcome.isTranslated()) {
            print(DevModeTexts::okLine(c.from, c.to, ms, outcome.text));
        } else {
            // Anything but a translation fails the case, a pair that nothing on this system serves too.
            ++failed;
            print(DevModeTexts::failLine(c.from, c.to, ms, describe(outcome)));
        }
    }
    print(DevModeTexts::doneLine((scheduler.now() - started).count(), failed));
    finished(failed > 0 ? 1 : 0);
}

} // namespace brevanto::TranslateSelfTest
