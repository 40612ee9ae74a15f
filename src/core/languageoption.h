#pragma once

#include <QList>
#include <QString>

namespace brevanto {

// One language row of every language menu and picker: a minimal language code ("en", "zh-TW") and its
// display name. Rows are equal when both fields are equal.
struct LanguageOption {
    QString id;
    QString name;

    friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
};

} // namespace brevanto
