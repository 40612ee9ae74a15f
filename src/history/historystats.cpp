// Read-only figures drawn from the history for the dashboard.
#include "history/historystore.h"

#include "core/scheduler.h"

#include <QHash>
#include <QSet>

namespace brevanto {

namespace {

// Words are maximal runs of non-whitespace characters. A combining mark belongs to the character before it,
// so it never starts a word after whitespace.
qint64 wordCount(const QString& text)
{
    qint64 words = 0;
    bool inWord = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        if (QChar::isSpace(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

QDate localDay(const QDateTime& date)
{
    return date.toLocalTime().date();
}

} // namespace

qint64 HistoryStore::totalWords() const
{
    qint64 total = 0;
    for (const auto& e : m_entries)
        total += wordCount(e.source);
    return total;
}

int HistoryStore::languagesUsed() const
{
    QSet<QString> targets;
    for (const auto& e : m_entries)
        targets.insert(e.targetLanguage);
    return static_cast<int>(targets.size());
}

QList<HistoryStore::DayCount> HistoryStore::dailyCounts(int days) const
{
    QList<DayCount> out;
    if (days <= 0)
        return out;
    const QDate today = localDay(m_scheduler.wallNow());
    QHash<QDate, int> counts;
    // Newest first: the walk ends at the first record older than the window.
    for (const auto& e : m_entries) {
        const QDate day = localDay(e.date);
        if (!day.isValid() || !today.isValid())
            break;
        if (day.daysTo(today) >= days)
            break;
        ++counts[day];
    }
    for (int k = days - 1; k >= 0; --k) {
        const QDate day = today.addDays(-k);
        if (!day.isValid())
            continue;
        out.append(DayCount { day, counts.value(day, 0) });
    }
    return out;
}

int HistoryStore::streak() const
{
    QSet<QDate> active;
    for (const auto& e : m_entries)
        active.insert(localDay(e.date));
    QDate day = localDay(m_scheduler.wallNow());
    if (!active.contains(day))
        day = day.addDays(-1);
    int count = 0;
    while (day.isValid() && active.contains(day)) {
        ++count;
        day = day.addDays(-1);
    }
    return count;
}

std::optional<HistoryStore::LanguagePair> HistoryStore::topPair() const
{
    if (m_entries.isEmpty())
        return std::nullopt;
    // Ties go to the group met first from the newest record, so the answer is stable between runs.
    QHash<QString, int> counts;
    QStringList order;
    for (const auto& e : m_entries) {
        const QString key = e.sourceLanguage + QLatin1Char('>') + e.targetLanguage;
        auto it = counts.find(key);
        if (it == counts.end()) {
            counts.insert(key, 1);
            order.append(key);
        } else {
            ++*it;
        }
    }
    QString best;
    int bestCount = 0;
    for (const auto& key : order) {
        if (counts.value(key) > bestCount) {
            bestCount = counts.value(key);
            best = key;
        }
    }
    const QStringList pieces = best.split(QLatin1Char('>'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    return LanguagePair { pieces.at(0), pieces.at(1) };
}

} // namespace brevanto
