#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <span>

namespace brevanto {

// One translation the user put to use (copied, inserted, sent on to a rewrite), or one rewrite.
// A plain value: equal and hashed over all nine fields. Build it with designated initialisers; `id`
// defaults to a new random identifier:
//   HistoryEntry{.date = now, .source = s, .translation = t, .sourceLanguage = "en", .targetLanguage = "fr",
//                .appBundleID = app, .mode = HistoryEntry::Mode::Typing, .action = HistoryEntry::Action::Shown}
struct HistoryEntry {
    enum class Mode { Typing, Selection, Rewrite };
    enum class Action { Shown, Copied, Replaced, Rewritten };

    QUuid id = QUuid::createUuid();
    QDateTime date; // when last saved with an action; whole seconds on disk
    QString source; // typed or selected text; for a rewrite the text before rewriting
    QString translation; // the translation; for a rewrite the rewritten text
    QString sourceLanguage; // empty for a rewrite
    QString targetLanguage; // for a rewrite, the title of the tone that produced it
    QString appBundleID;
    Mode mode = Mode::Typing;
    Action action = Action::Shown;

    friend bool operator==(const HistoryEntry& a, const HistoryEntry& b) = default;

    // Raw values are exactly the case names ("typing", "copied", ...); any other text gives nothing.
    static QString rawValue(Mode mode);
    static QString rawValue(Action action);
    static std::optional<Mode> modeFromRawValue(const QString& value);
    static std::optional<Action> actionFromRawValue(const QString& value);
};

size_t qHash(const HistoryEntry& entry, size_t seed = 0) noexcept;

// The text form of a UUID as the history stores it: 36 characters, hexadecimal digits of either case in
// groups of 8-4-4-4-12 joined by hyphens. Nothing for any other text.
std::optional<QUuid> parseUuidText(const QString& text);

// The two-way filter of the history views.
class HistoryKind final {
public:
    enum Value { Translations, Rewrites };
    constexpr HistoryKind(Value v = Translations) : m_value(v) { } // NOLINT: a kind is its case
    constexpr operator Value() const { return m_value; } // NOLINT: usable in switch

    static std::span<const HistoryKind> allCases();
    // Exact, case-sensitive match of "translations" or "rewrites"; nothing for any other text.
    static std::optional<HistoryKind> fromRawValue(const QString& value);
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QString id() const { return rawValue(); }
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool includes(const HistoryEntry& entry) const;

private:
    Value m_value;
};

} // namespace brevanto
