/*
 * Name rules built on grapheme clusters. forEachCharacter reports each cluster's start and length
 * from QTextBoundaryFinder, and the visitor returns false to stop early. Removing, counting,
 * truncating and splitting at dots all use it, so they agree on what one character is.
 */
#include "main-app/browser/ItemNames.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "main-app/safe/ItemQueries.h"

namespace cindral {

namespace {

// The grapheme clusters of a text, as (start, length) in UTF-16 units.
template <class F>
void forEachCharacter(const QString& text, F visit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // If the finder reports no boundary ahead, the rest of the text is taken as one cluster,
        // so the loop always ends.
        if (end <= start) end = text.size();
        if (!visit(start, end - start)) return;
        start = end;
    }
}

char32_t firstScalar(const QString& text, qsizetype at) {
    const QChar c = text.at(at);
    // Joins a surrogate pair into one scalar; a lone surrogate comes back as it is.
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

}  // namespace

const QSet<char32_t>& forbiddenFolderNameCharacters() {
    static const QSet<char32_t> characters{U'\\', U'/', U':', U'*', U'<', U'>', U'|', U'?'};
    return characters;
}

QString removeForbiddenCharacters(const QString& name) {
    const auto& forbidden = forbiddenFolderNameCharacters();
    QString kept;
    kept.reserve(name.size());
    forEachCharacter(name, [&](qsizetype start, qsizetype length) {
        // Only the cluster's first scalar is checked, and a forbidden one drops the whole cluster,
        // including a slash that carries a combining mark.
        if (!forbidden.contains(firstScalar(name, start))) kept.append(name.mid(start, length));
        return true;
    });
    return kept;
}

int characterCount(const QString& text) {
    int count = 0;
    forEachCharacter(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString firstCharacters(const QString& text, int count) {
    qsizetype end = 0;
    int taken = 0;
    forEachCharacter(text, [&](qsizetype start, qsizetype length) {
        // Stops once count clusters are taken. A count of 0 gives an empty string, and a count
        // larger than the text gives the whole text.
        if (taken == count) return false;
        ++taken;
        end = start + length;
        return true;
    });
    return text.left(end);
}

QString trimmedName(const QString& name) { return name.trimmed(); }

bool isNameTooLong(const QString& name) {
    // The character count uses the name as typed; the disk check uses the trimmed name.
    return characterCount(name) > maximumNameLength || !fitsOnDisk(trimmedName(name));
}

bool isRefusedName(const QString& trimmed) {
    if (trimmed == QLatin1String(".") || trimmed == QLatin1String("..")) return true;
    // Checks single UTF-16 units, so a slash or control character anywhere, even inside a cluster,
    // refuses the name.
    return std::any_of(trimmed.cbegin(), trimmed.cend(),
                       [](QChar c) { return c == QLatin1Char('/') || c.category() == QChar::Other_Control; });
}

QStringList dotParts(const QString& name) {
    QStringList parts;
    qsizetype pieceStart = 0;
    forEachCharacter(name, [&](qsizetype start, qsizetype length) {
        // Only a cluster that is a lone full stop splits, so "a..b" gives "a", "", "b".
        if (length == 1 && name.at(start) == QLatin1Char('.')) {
            parts << name.mid(pieceStart, start - pieceStart);
            pieceStart = start + 1;
        }
        return true;
    });
    // The piece after the last dot is always added, so a name without dots gives one part: the
    // whole name.
    parts << name.mid(pieceStart);
    return parts;
}

}  // namespace cindral
