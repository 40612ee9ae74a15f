#pragma once

#include "core/scheduler.h"
#include "platform/translation.h"

#include <QHash>
#include <QSet>

#include <deque>
#include <functional>
#include <optional>

namespace brevanto::test {

// An engine whose pairs, answers and timing the test decides. A pair's status comes from `statuses`, else
// `otherPairs`. Each request is kept in `requests` until it is answered, and its text in `asked` for good. A
// request is answered on the next turn of the scheduler: at once with autoAnswer, else when the test calls
// answer(). The answer is `next` when set, else the text through `translation` (upper case unless the test
// sets another).
class FakeEngine final : public TranslationEngine {
public:
    explicit FakeEngine(Scheduler& scheduler) : m_scheduler(scheduler) { }

    PairStatus status(const QString& from, const QString& to) override
    {
        ++statusCalls;
        return statuses.value(from + u'>' + to, otherPairs);
    }
    void translate(
        const QString& text, const QString& from, const QString& to, std::function<void(EngineResult)> done) override
    {
        asked.append(text);
        requests.push_back({ text, from + u'>' + to, std::move(done) });
        if (autoAnswer)
            answer(next.value_or(EngineResult::translated(translation(text))));
    }
    void warmUp(const QString& from, const QString& to) override { warmed.append(from + u'>' + to); }
    QStringList supportedLanguages() override { return languages; }
    QStringList packagesFor(const QString& from, const QString& to) override
    {
        return packages.value(from + u'>' + to);
    }

    // Answers the oldest open request on the next turn, with `next` or its translation.
    void answer() { answer(next.value_or(EngineResult::translated(translation(requests.front().text)))); }
    // Answers the oldest open request on the next turn with this result.
    void answer(EngineResult r)
    {
        auto req = std::move(requests.front());
        requests.pop_front();
        answered.append(req.text);
        m_scheduler.post([done = std::move(req.done), r] { done(r); });
    }

    struct Request {
        QString text;
        QString pair;
        std::function<void(EngineResult)> done;
    };
    QHash<QString, PairStatus> statuses;
    PairStatus otherPairs = PairStatus::Unsupported;
    QHash<QString, QStringList> packages;
    QStringList languages;
    std::function<QString(const QString&)> translation = [](const QString& text) { return text.toUpper(); };
    std::deque<Request> requests; // open, oldest first
    QStringList asked; // every text asked, in order
    QStringList answered;
    QStringList warmed; // the pairs warmUp() named, in order
    std::optional<EngineResult> next;
    bool autoAnswer = true;
    int statusCalls = 0;

private:
    Scheduler& m_scheduler;
};

class FakeRecognizer final : public LanguageRecognizer {
public:
    QList<LanguageGuess> guesses(const QString&) const override { return result; }
    QList<LanguageGuess> result;
};

class FakeInstaller final : public PackageInstaller {
public:
    void install(const QStringList& packages, std::function<void(std::optional<QString>)> done) override
    {
        installed.append(packages);
        pending = std::move(done);
    }
    bool isInstalling() const override { return static_cast<bool>(pending); }
    void finish(std::optional<QString> error) { std::exchange(pending, {})(std::move(error)); }

    QList<QStringList> installed;
    std::function<void(std::optional<QString>)> pending;
};

} // namespace brevanto::test
