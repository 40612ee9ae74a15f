#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevanto::apertium {

// One translation direction that a package installs, as a mode file name ("eng-spa").
struct Mode {
    QString from; // BCP 47 code
    QString to;
    QString name;
};

// One Debian pair package and the exact modes it provides that we use.
struct PairPackage {
    QString package;
    QList<Mode> modes;
};

// A way to serve a pair: one leg, or two through a pivot language.
struct Route {
    QList<Mode> legs;
    QStringList packages; // the packages the legs come from, without repeats
};

[[nodiscard]] const QList<PairPackage>& catalogue();
// True for a package name that the catalogue lists; nothing else is ever handed to the installer.
[[nodiscard]] bool isCataloguePackage(const QString& name);

// The Apertium language code for a BCP 47 code, when the table knows the language. Only plain codes
// ("pt", "pt-BR") pass; anything else, paths and words with other characters included, is unknown.
[[nodiscard]] std::optional<QString> apertiumCode(const QString& bcp47);

// Every route that serves from -> to: the direct one first, then every pivot through one language.
[[nodiscard]] QList<Route> routes(const QString& from, const QString& to);
// Every language of the catalogue, as BCP 47 codes.
[[nodiscard]] QStringList languages();

} // namespace brevanto::apertium
