#include "platform/linux/apertium_engine.h"

#include "platform/linux/apertium_catalogue.h"
#include "platform/linux/apertium_pipeline.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace brevanto {

namespace {

bool modeInstalled(const QString& dir, const apertium::Mode& mode)
{
    return QFileInfo(dir + u'/' + mode.name + QStringLiteral(".mode")).isFile();
}

bool routeInstalled(const QString& dir, const apertium::Route& route)
{
    for (const auto& leg : route.legs) {
        if (!modeInstalled(dir, leg))
            return false;
    }
    return true;
}

// The analyser of the language a mode translates into: the first stage of an installed mode out of that
// language, the way back first (a pair's package analyses both its languages). Nothing when there is none
// or its file is missing.
std::optional<PipelineStage> targetAnalyser(const QString& dir, const QString& mode)
{
    std::optional<apertium::Mode> leg;
    QList<apertium::Mode> outOfTarget;
    for (const auto& p : apertium::catalogue()) {
        for (const auto& m : p.modes) {
            if (m.name == mode)
                leg = m;
        }
    }
    if (!leg)
        return std::nullopt;
    for (const auto& p : apertium::catalogue()) {
        for (const auto& m : p.modes) {
            if (m.from != leg->to)
                continue;
            if (m.to == leg->from)
                outOfTarget.prepend(m);
            else
                outOfTarget.append(m);
        }
    }
    for (const auto& m : std::as_const(outOfTarget)) {
        QFile file(dir + u'/' + m.name + QStringLiteral(".mode"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto stages = parseModeFile(file.read(64 * 1024));
        if (!stages)
            continue;
        const std::optional<PipelineStage> analyser = analyserStage(*stages);
        if (analyser && QFileInfo(analyser->arguments.last()).isFile())
            return analyser;
    }
    return std::nullopt;
}

// The engine leaves a blank where it drops a word it doesn't need (a pronoun at the start, for one), and
// a text written over the user's line must not grow blanks at its ends: the translation's edges carry
// the text's own blanks, whatever the engine put there.
QString withEdgesOf(const QString& text, const QString& translation)
{
    const auto bounds = [](const QString& s) {
        qsizetype start = 0, end = s.size();
        while (start < end && s.at(start).isSpace())
            ++start;
        while (end > start && s.at(end - 1).isSpace())
            --end;
        return std::pair { start, end };
    };
    const auto [start, end] = bounds(text);
    const auto [from, to] = bounds(translation);
    if (from == to)
        return translation; // nothing but blanks: left as the engine gave it
    return text.left(start) + translation.mid(from, to - from) + text.mid(end);
}

// The index of the first letter at or after from, and the code point there; size() when there is none.
std::pair<qsizetype, char32_t> letterFrom(const QString& s, qsizetype from)
{
    for (qsizetype i = from; i < s.size(); ++i) {
        char32_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
        if (QChar::isLetter(c))
            return { i, c };
        if (QChar::requiresSurrogates(c))
            ++i;
    }
    return { s.size(), 0 };
}

// The index of the translation's first letter when it is the capital of a word that is not all capitals
// and the text's first letter is lower-case; nothing otherwise.
std::optional<qsizetype> leadingCapital(const QString& text, const QString& translation)
{
    const auto [sourceAt, source] = letterFrom(text, 0);
    if (sourceAt == text.size() || !QChar::isLower(source))
        return std::nullopt;
    const auto [at, first] = letterFrom(translation, 0);
    if (at == translation.size() || !(QChar::isUpper(first) || QChar::isTitleCase(first)))
        return std::nullopt;
    // An abbreviation ("EE. UU.", "ONU") is all capitals: left as it is.
    qsizetype end = at + (QChar::requiresSurrogates(first) ? 2 : 1);
    bool lowerFollows = false;
    int letters = 1;
    while (end < translation.size()) {
        const auto [next, c] = letterFrom(translation, end);
        if (next != end)
            break;
        lowerFollows = lowerFollows || QChar::isLower(c);
        ++letters;
        end += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    if (letters > 1 && !lowerFollows)
        return std::nullopt;
    return at;
}

// The text with the letter at `at` lower-case.
QString lowerLetterAt(const QString& s, qsizetype at)
{
    const auto [found, c] = letterFrom(s, at);
    if (found != at)
        return s;
    const char32_t lower = QChar::toLower(c);
    return s.left(at) + QString::fromUcs4(&lower, 1) + s.mid(at + (QChar::requiresSurrogates(c) ? 2 : 1));
}

} // namespace

QString leadingCapitalWord(const QString& text, const QString& translation)
{
    const std::optional<qsizetype> at = leadingCapital(text, translation);
    if (!at)
        return {};
    qsizetype end = *at;
    while (end < translation.size() && !translation.at(end).isSpace())
        ++end;
    return translation.mid(*at, end - *at);
}

QString withLeadingCaseOf(const QString& text, const QString& translation)
{
    const std::optional<qsizetype> at = leadingCapital(text, translation);
    return at ? lowerLetterAt(translation, *at) : translation;
}

bool capitalOnlyMarksTheStart(const QString& word, const QString& analyses)
{
    // The analyser splits what it was given into words of its own ("It's" → "It", "'s"): the first of each
    // line is the one asked about, and the two must be the same word but for its first letter.
    const QList<QList<AnalysedWord>> lines = decodeAnalyses(analyses);
    if (lines.size() < 2 || lines.at(0).isEmpty() || lines.at(1).isEmpty())
        return false;
    const AnalysedWord& asWritten = lines.at(0).first();
    const AnalysedWord& lowered = lines.at(1).first();
    if (asWritten.surface.isEmpty() || !word.startsWith(asWritten.surface)
        || lowered.surface != lowerLetterAt(asWritten.surface, 0) || lowered.surface == asWritten.surface)
        return false;
    // A name is written with its capital ("Rose", "Turkey"): the word must be one without it.
    const bool aWord = std::ranges::any_of(
        lowered.readings, [](const QString& reading) { return !reading.contains(QStringLiteral("<np>")); });
    // Read in the dictionary's case, a reading that only the capitalised form has is a word the dictionary
    // writes with a capital ("Monday", "May" the month, "John").
    return aWord && std::ranges::all_of(asWritten.readings, [&](const QString& reading) {
        return lowered.readings.contains(reading);
    });
}

ApertiumEngine::ApertiumEngine(Scheduler& scheduler, Options options, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_options(std::move(options))
{
    if (m_options.modesDir.isEmpty())
        m_options.modesDir = defaultModesDir();
}

ApertiumEngine::~ApertiumEngine()
{
    if (m_closeTimer)
        m_scheduler.cancel(m_closeTimer);
}

QString ApertiumEngine::defaultModesDir()
{
    const QString dir = qEnvironmentVariable("BREVANTO_APERTIUM_MODES");
    return dir.isEmpty() ? QStringLiteral("/usr/share/apertium/modes") : dir;
}

PairStatus ApertiumEngine::status(const QString& from, const QString& to)
{
    const auto routes = apertium::routes(from, to);
    if (routes.isEmpty())
        return PairStatus::Unsupported;
    for (const auto& r : routes) {
        if (routeInstalled(m_options.modesDir, r))
            return PairStatus::Installed;
    }
    return PairStatus::Supported;
}

QStringList ApertiumEngine::supportedLanguages()
{
    return apertium::languages();
}

QStringList ApertiumEngine::packagesFor(const QString& from, const QString& to)
{
    const auto routes = apertium::routes(from, to);
    std::optional<QStringList> best;
    for (const auto& r : routes) {
        if (routeInstalled(m_options.modesDir, r))
            return {};
        QStringList missing;
        for (const auto& leg : r.legs) {
            if (modeInstalled(m_options.modesDir, leg))
                continue;
            for (const auto& p : apertium::catalogue()) {
                for (const auto& m : p.modes) {
                    if (m.name == leg.name && !missing.contains(p.package))
                        missing.append(p.package);
                }
            }
        }
        if (!best || missing.size() < best->size())
            best = missing;
    }
    return best.value_or(QStringList());
}

QStringList ApertiumEngine::installedModes(const QString& from, const QString& to) const
{
    QStringList modes;
    for (const auto& r : apertium::routes(from, to)) {
        if (routeInstalled(m_options.modesDir, r)) {
            for (const auto& leg : r.legs)
                modes.append(leg.name);
            break;
        }
    }
    return modes;
}

void ApertiumEngine::warmUp(const QString& from, const QString& to)
{
    const QStringList modes = installedModes(from, to);
    if (modes.isEmpty())
        return;
    m_warmModes = modes;
    // Every leg loads its data at once, side by side; the small request makes sure each stage has. A leg
    // that runs already is left as it is: this is asked for at every change the user types.
    for (const QString& mode : modes) {
        if (isRunning(mode))
            continue;
        if (ApertiumPipeline* pipeline = pipelineFor(mode))
            pipeline->request(encodeStreamRequest(QStringLiteral(".")), [](const EngineResult&) {});
    }
    analyserFor(modes.last());
    trim();
}

void ApertiumEngine::translate(
    const QString& text, const QString& from, const QString& to, std::function<void(EngineResult)> done)
{
    // The mode files are looked at on every request: a pair whose files went away is no longer installed.
    const QStringList modes = installedModes(from, to);
    if (modes.isEmpty()) {
        m_scheduler.post([done] { done(EngineResult::notInstalled()); });
        return;
    }
    if (text.isEmpty()) {
        m_scheduler.post([done] { done(EngineResult::translated(QString())); });
        return;
    }
    // Every leg starts loading at once, the first one first: a pivot's second leg loads its data while the
    // first one translates.
    for (const QString& mode : modes) {
        if (ApertiumPipeline* pipeline = pipelineFor(mode))
            pipeline->startProcesses();
    }
    analyserFor(modes.last());
    // A translation comes only while the engine is there (see runLeg); a failure may come after it went.
    runLeg(modes, text, [this, text, mode = modes.last(), done = std::move(done)](EngineResult r) mutable {
        if (r.kind != EngineResult::Kind::Translated) {
            done(std::move(r));
            return;
        }
        settleLeadingCase(text, withEdgesOf(text, r.text), mode, std::move(done));
    });
}

void ApertiumEngine::settleLeadingCase(
    const QString& text, QString translation, const QString& mode, std::function<void(EngineResult)> done)
{
    const QString word = leadingCapitalWord(text, translation);
    ApertiumPipeline* analyser = word.isEmpty() ? nullptr : analyserFor(mode);
    if (!analyser) {
        // Without the analyser's word, the engine's capital stays: it may be the word's own.
        done(EngineResult::translated(std::move(translation)));
        return;
    }
    // The analyser's answer may come after the engine went: it needs nothing of it.
    analyser->request(encodeStreamRequest(word + u'\n' + lowerLetterAt(word, 0)),
        [text, translation = std::move(translation), word, done = std::move(done)](const EngineResult& r) {
            const bool lower = r.kind == EngineResult::Kind::Translated && capitalOnlyMarksTheStart(word, r.text);
            done(EngineResult::translated(lower ? withLeadingCaseOf(text, translation) : translation));
        });
}

ApertiumPipeline* ApertiumEngine::analyserFor(const QString& mode)
{
    auto it = m_analysers.find(mode);
    if (it != m_analysers.end() && !it->second->isDead())
        return it->second.get();
    const std::optional<PipelineStage> stage = targetAnalyser(m_options.modesDir, mode);
    if (!stage)
        return nullptr;
    if (it != m_analysers.end())
        endAnalyser(it);
    auto analyser = std::make_unique<ApertiumPipeline>(QStringLiteral("%1 analyser").arg(mode), QList { *stage },
        m_scheduler, m_options.hangTimeout, ApertiumPipeline::Answers::Stream);
    ApertiumPipeline* raw = analyser.get();
    connect(raw, &ApertiumPipeline::died, this, [this, raw, mode] {
        const auto dead = m_analysers.find(mode);
        if (dead != m_analysers.end() && dead->second.get() == raw)
            endAnalyser(dead);
    });
    raw->startProcesses();
    m_analysers[mode] = std::move(analyser);
    return raw;
}

ApertiumEngine::Analysers::iterator ApertiumEngine::endAnalyser(Analysers::iterator it)
{
    // What it was asked and never answered keeps the engine's capitals.
    for (auto& p : it->second->takePending())
        m_scheduler.post([done = std::move(p.done)] { done(EngineResult::failed(QString())); });
    retire(std::move(it->second));
    return m_analysers.erase(it);
}

void ApertiumEngine::endUnneededAnalysers()
{
    // An analyser goes with the last pipeline of its mode, once it has answered what it was asked.
    for (auto it = m_analysers.begin(); it != m_analysers.end();) {
        if (!it->second->isBusy() && !isRunning(it->first)) {
            it = endAnalyser(it);
        } else {
            ++it;
        }
    }
}

void ApertiumEngine::runLeg(QStringList modes, QString text, std::function<void(EngineResult)> done)
{
    const QString mode = modes.takeFirst();
    ApertiumPipeline* pipeline = pipelineFor(mode);
    if (!pipeline) {
        m_scheduler.post([done] { done(EngineResult::notInstalled()); });
        return;
    }
    // A translation comes only from a pipeline that this engine still holds, so the engine is there to run
    // the next leg; a failure, which may be answered after the pipeline (and the engine) went, ends here.
    pipeline->request(encodeStreamRequest(text), [this, modes, done](EngineResult r) {
        if (r.kind != EngineResult::Kind::Translated || modes.isEmpty()) {
            done(std::move(r));
            return;
        }
        runLeg(modes, r.text, done); // the pivot's second leg
    });
    trim();
}

bool ApertiumEngine::isRunning(const QString& mode) const
{
    return std::ranges::any_of(
        m_pipelines, [&mode](const auto& pipeline) { return pipeline->mode() == mode && !pipeline->isDead(); });
}

ApertiumPipeline* ApertiumEngine::pipelineFor(const QString& mode)
{
    for (auto it = m_pipelines.begin(); it != m_pipelines.end(); ++it) {
        if ((*it)->mode() == mode && !(*it)->isDead()) {
            m_pipelines.splice(m_pipelines.begin(), m_pipelines, it);
            m_lastUsed.insert(it->get(), m_scheduler.now());
            return m_pipelines.front().get();
        }
    }
    QFile file(m_options.modesDir + u'/' + mode + QStringLiteral(".mode"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const auto stages = parseModeFile(file.read(64 * 1024));
    if (!stages)
        return nullptr;

    auto pipeline = std::make_unique<ApertiumPipeline>(mode, *stages, m_scheduler, m_options.hangTimeout);
    ApertiumPipeline* raw = pipeline.get();
    connect(raw, &ApertiumPipeline::died, this, [this, raw, mode] {
        // Requests the dead pipeline never sent go to a fresh one.
        auto pending = raw->takePending();
        for (auto it = m_pipelines.begin(); it != m_pipelines.end(); ++it) {
            if (it->get() == raw) {
                retire(std::move(*it));
                m_pipelines.erase(it);
                break;
            }
        }
        for (auto& p : pending) {
            if (ApertiumPipeline* fresh = pipelineFor(mode)) {
                fresh->request(std::move(p.frame), std::move(p.done));
            } else {
                m_scheduler.post([done = std::move(p.done)] { done(EngineResult::notInstalled()); });
            }
        }
    });
    m_pipelines.push_front(std::move(pipeline));
    m_lastUsed.insert(raw, m_scheduler.now());
    if (!m_closeTimer)
        scheduleClose(std::min(m_options.idleClose, m_options.warmIdleClose));
    return raw;
}

void ApertiumEngine::retire(std::unique_ptr<ApertiumPipeline> pipeline)
{
    // Ended on a later turn: the pipeline may be the one whose answer we are handling right now.
    m_lastUsed.remove(pipeline.get());
    std::shared_ptr<ApertiumPipeline> owned(std::move(pipeline));
    m_scheduler.post([owned] {});
}

void ApertiumEngine::trim()
{
    // Keep a few idle pipelines besides the warm pair's; a busy one is never ended.
    int idle = 0;
    for (auto it = m_pipelines.begin(); it != m_pipelines.end();) {
        if ((*it)->isBusy() || m_warmModes.contains((*it)->mode())) {
            ++it;
            continue;
        }
        if (++idle > m_options.maxIdlePipelines) {
            retire(std::move(*it));
            it = m_pipelines.erase(it);
        } else
            ++it;
    }
    endUnneededAnalysers();
}

void ApertiumEngine::scheduleClose(Duration delay)
{
    // Cancelled by the destructor.
    m_closeTimer = m_scheduler.after(delay, [this] {
        m_closeTimer = 0;
        closeUnused();
    });
}

void ApertiumEngine::closeUnused()
{
    const Duration now = m_scheduler.now();
    std::optional<Duration> next;
    for (auto it = m_pipelines.begin(); it != m_pipelines.end();) {
        ApertiumPipeline* pipeline = it->get();
        const Duration idleClose
            = m_warmModes.contains(pipeline->mode()) ? m_options.warmIdleClose : m_options.idleClose;
        // A busy pipeline is never ended; it counts as used now.
        const Duration used = pipeline->isBusy() ? now : m_lastUsed.value(pipeline, now);
        if (!pipeline->isBusy() && now - used >= idleClose) {
            retire(std::move(*it));
            it = m_pipelines.erase(it);
            continue;
        }
        // Looked at again no sooner than a second from now, so a busy pipeline is not polled.
        const Duration due = std::max(used + idleClose - now, Duration(1000));
        next = next ? std::min(*next, due) : due;
        ++it;
    }
    endUnneededAnalysers();
    // An analyser still answering is looked at again in a second.
    if (!next && !m_analysers.empty())
        next = Duration(1000);
    if (next)
        scheduleClose(*next);
}

QList<qint64> ApertiumEngine::pipelineProcessIds() const
{
    QList<qint64> ids;
    for (const auto& p : m_pipelines)
        ids += p->processIds();
    return ids;
}

QList<qint64> ApertiumEngine::analyserProcessIds() const
{
    QList<qint64> ids;
    for (const auto& [mode, analyser] : m_analysers)
        ids += analyser->processIds();
    return ids;
}

} // namespace brevanto
