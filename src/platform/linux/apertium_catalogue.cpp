/*
 * Holds a fixed table of Apertium pair packages with their translation modes and answers questions
 * about it: which languages occur, whether a name is a listed package, and how to get from one
 * language to another. routes() checks both tags through apertiumCode(), reduces them to their
 * bare language and then joins one or two modes from catalogue(). The tables don't change at run
 * time, and nothing here checks what is installed.
 */
#include "platform/linux/apertium_catalogue.h"

#include <QRegularExpression>

namespace brevanto::apertium {

namespace {

// routes() refuses a language without an entry here, so a language added to catalogue() needs one
// as well.
struct CodePair {
    const char* bcp47;
    const char* apertium;
};

// The languages of the packages below; Apertium's own codes are ISO 639-3.
constexpr CodePair kCodes[] = {
    { "en", "eng" },
    { "es", "spa" },
    { "fr", "fra" },
    { "pt", "por" },
    { "ca", "cat" },
    { "it", "ita" },
    { "ru", "rus" },
    { "uk", "ukr" },
    { "ro", "ron" },
    { "id", "ind" },
    { "ms", "zlm" },
};

Mode mode(const char* from, const char* to, const char* name)
{
    return { QString::fromLatin1(from), QString::fromLatin1(to), QString::fromLatin1(name) };
}

// Drops script and region and ignores case: "pt-BR" and "PT" both give "pt".
QString languageOf(const QString& code)
{
    return code.section(u'-', 0, 0).toLower();
}

} // namespace

// Built on the first call and kept, so the reference stays valid. The order of entries carries
// through to the results of routes() and languages().
const QList<PairPackage>& catalogue()
{
    // Debian's pair packages and the mode files each installs under /usr/share/apertium/modes.
    static const QList<PairPackage> packages {
        { QStringLiteral("apertium-eng-spa"), { mode("en", "es", "eng-spa"), mode("es", "en", "spa-eng") } },
        { QStringLiteral("apertium-fr-es"), { mode("fr", "es", "fr-es"), mode("es", "fr", "es-fr") } },
        { QStringLiteral("apertium-es-pt"), { mode("es", "pt", "es-pt"), mode("pt", "es", "pt-es") } },
        { QStringLiteral("apertium-eng-cat"), { mode("en", "ca", "eng-cat"), mode("ca", "en", "cat-eng") } },
        { QStringLiteral("apertium-cat-ita"), { mode("ca", "it", "cat-ita"), mode("it", "ca", "ita-cat") } },
        { QStringLiteral("apertium-rus-ukr"), { mode("ru", "uk", "rus-ukr"), mode("uk", "ru", "ukr-rus") } },
        { QStringLiteral("apertium-es-ro"), { mode("ro", "es", "ro-es") } },
        { QStringLiteral("apertium-ind-zlm"), { mode("id", "ms", "ind-zlm"), mode("ms", "id", "zlm-ind") } },
    };
    return packages;
}

bool isCataloguePackage(const QString& name)
{
    for (const auto& p : catalogue()) {
        if (p.package == name)
            return true;
    }
    return false;
}

std::optional<QString> apertiumCode(const QString& bcp47)
{
    // Accepts tags like "en" or "zh-Hans-CN" and turns down "en_US" for its underscore. A
    // well-formed tag can still fail below: "eng" has no match, because the two-letter column is
    // searched.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$"));
    if (!plain.match(bcp47).hasMatch())
        return std::nullopt;
    const QString lang = languageOf(bcp47);
    for (const auto& c : kCodes) {
        if (lang == QLatin1String(c.bcp47))
            return QString::fromLatin1(c.apertium);
    }
    return std::nullopt;
}

// Lists direct routes first, then those through one intermediate language; empty if there are
// none. From "en" to "pt" no mode is direct, so the result is eng-spa followed by es-pt, with both
// packages. From "fr" to "ca" three legs would be needed, so nothing is found.
QList<Route> routes(const QString& from, const QString& to)
{
    QList<Route> out;
    if (!apertiumCode(from) || !apertiumCode(to))
        return out;
    const QString a = languageOf(from);
    const QString b = languageOf(to);
    // Regional variants are one language here, so "pt-BR" to "pt-PT" has no route.
    if (a == b)
        return out;

    QList<QPair<Mode, QString>> all; // mode, package
    for (const auto& p : catalogue()) {
        for (const auto& m : p.modes)
            all.append({ m, p.package });
    }
    auto addRoute = [&out](QList<QPair<Mode, QString>> legs) {
        Route r;
        for (const auto& [m, package] : legs) {
            r.legs.append(m);
            // Legs keep the order in which they must run, while a package that serves both is
            // named once.
            if (!r.packages.contains(package))
                r.packages.append(package);
        }
        out.append(r);
    };
    for (const auto& leg : all) {
        if (leg.first.from == a && leg.first.to == b)
            addRoute({ leg });
    }
    for (const auto& first : all) {
        // Modes that already reach the target were handled above. As the second leg must end in b,
        // which differs from a, a route can't lead back to its start.
        if (first.first.from != a || first.first.to == b)
            continue;
        for (const auto& second : all) {
            if (second.first.from == first.first.to && second.first.to == b)
                addRoute({ first, second });
        }
    }
    return out;
}

// Each language appears once, in order of first use: en, es, fr, pt and so on. Being listed
// doesn't promise both directions: "ro" occurs only as a source, so no route leads to it.
QStringList languages()
{
    QStringList out;
    for (const auto& p : catalogue()) {
        for (const auto& m : p.modes) {
            if (!out.contains(m.from))
                out.append(m.from);
            if (!out.contains(m.to))
                out.append(m.to);
        }
    }
    return out;
}

} // namespace brevanto::apertium
