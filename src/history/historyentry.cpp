/*
 * Maps the history's modes, actions and kinds to the texts they are stored under and back, and
 * sorts entries into the two kinds. The reverse lookups compare against rawValue() instead of
 * keeping a second table, so the two directions can't disagree.
 */
#include "history/historyentry.h"

#include "history/historytexts.h"

#include <array>

namespace brevanto {

QString HistoryEntry::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::Typing:
        return QStringLiteral("typing");
    case Mode::Selection:
        return QStringLiteral("selection");
    case Mode::Rewrite:
        return QStringLiteral("rewrite");
    }
    return {};
}

QString HistoryEntry::rawValue(Action action)
{
    switch (action) {
    case Action::Shown:
        return QStringLiteral("shown");
    case Action::Copied:
        return QStringLiteral("copied");
    case Action::Replaced:
        return QStringLiteral("replaced");
    case Action::Rewritten:
        return QStringLiteral("rewritten");
    }
    return {};
}

std::optional<HistoryEntry::Mode> HistoryEntry::modeFromRawValue(const QString& value)
{
    // A new mode must be added to this list as well as to rawValue(), or its stored text will not
    // be recognised when read back.
    for (auto m : { Mode::Typing, Mode::Selection, Mode::Rewrite })
        if (rawValue(m) == value)
            return m;
    return std::nullopt;
}

std::optional<HistoryEntry::Action> HistoryEntry::actionFromRawValue(const QString& value)
{
    for (auto a : { Action::Shown, Action::Copied, Action::Replaced, Action::Rewritten })
        if (rawValue(a) == value)
            return a;
    return std::nullopt;
}

size_t qHash(const HistoryEntry& e, size_t seed) noexcept
{
    // Covers the same fields as the defaulted operator==. A field hashed here but left out of the
    // comparison would let equal entries get different hashes.
    return qHashMulti(seed, e.id, e.date, e.source, e.translation, e.sourceLanguage, e.targetLanguage, e.appBundleID,
        static_cast<int>(e.mode), static_cast<int>(e.action));
}

std::span<const HistoryKind> HistoryKind::allCases()
{
    // The array is static because the returned span only points at it and must stay valid after
    // the call.
    static const std::array<HistoryKind, 2> cases { HistoryKind(Translations), HistoryKind(Rewrites) };
    return cases;
}

std::optional<HistoryKind> HistoryKind::fromRawValue(const QString& value)
{
    for (const auto& k : allCases())
        if (k.rawValue() == value)
            return k;
    return std::nullopt;
}

QString HistoryKind::rawValue() const
{
    return m_value == Translations ? QStringLiteral("translations") : QStringLiteral("rewrites");
}

QString HistoryKind::title() const
{
    return m_value == Translations ? HistoryTexts::translationsTitle : HistoryTexts::rewritesTitle;
}

bool HistoryKind::includes(const HistoryEntry& entry) const
{
    // Typing and Selection both count as translations, so an entry belongs to exactly one kind.
    const bool rewrite = entry.mode == HistoryEntry::Mode::Rewrite;
    return m_value == Rewrites ? rewrite : !rewrite;
}

} // namespace brevanto
