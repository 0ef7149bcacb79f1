/*
 * Sorting and search helpers for the browser's lists. Each sort works out every element's key once
 * into a vector, stable-sorts the index order by those keys, then moves the elements into that
 * order. The keys are case-folded names, milliseconds since the epoch, sizes, or scalars of the
 * NFC form. Search matching lowers the name and the words with caselessName and tests containment.
 */
#include "main-app/browser/ItemOrdering.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "main-app/safe/ItemQueries.h"

namespace cindral {

namespace {

std::u32string toCodePoints(const QString& text) {
    std::u32string result;
    result.reserve(std::size_t(text.size()));
    // Turns UTF-16 into code points; a surrogate without its partner is kept as its own value.
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t code = it->unicode();
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        result.push_back(code);
    }
    return result;
}

bool isPlainAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Reorders `list` by the keys, stable; `keys[i]` belongs to `list[i]`.
template <class T, class Key, class Less>
void stableSortByKeys(std::vector<T>& list, const std::vector<Key>& keys, Less less) {
    // Sorting indices rather than the elements keeps keys[i] tied to list[i]; the elements are
    // moved only once, at the end.
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(keys[a], keys[b]); });
    std::vector<T> sorted;
    sorted.reserve(list.size());
    for (std::size_t index : order) sorted.push_back(std::move(list[index]));
    list = std::move(sorted);
}

// Milliseconds since the epoch of dates. Converting a local time asks the C library for the zone
// every time, which costs microseconds per date; the offset is the same for every date of one local
// day on one side of a daylight-saving change, so one sort works it out once per such day.
class InstantKeys {
public:
    qint64 operator()(const QDateTime& date) {
        // Times that are not local, and invalid dates, go straight to Qt without the cache.
        if (date.timeSpec() != Qt::LocalTime || !date.isValid()) return date.toMSecsSinceEpoch();
        const qint64 day = date.date().toJulianDay();
        // wall is the local time in milliseconds counted from Julian day zero, and wall minus
        // epoch is that day's offset. The first date of a day computes the epoch through Qt and
        // stores the offset; later dates of the same day with the same daylight flag just subtract
        // it.
        const qint64 wall = day * 86400000 + date.time().msecsSinceStartOfDay();
        // The daylight flag is part of the key, so a day that crosses a change keeps one offset
        // for each side.
        const auto key = qMakePair(day, date.isDaylightTime());
        const auto found = offsets_.constFind(key);
        if (found != offsets_.constEnd()) return wall - *found;
        const qint64 epoch = date.toMSecsSinceEpoch();
        offsets_.insert(key, wall - epoch);
        return epoch;
    }

private:
    QHash<QPair<qint64, bool>, qint64> offsets_;
};

template <class Key>
auto direction(bool asc) {
    // Descending swaps the arguments rather than negating the result, so equal keys still compare
    // as not-less and keep their order.
    return [asc](const Key& a, const Key& b) { return asc ? a < b : b < a; };
}

template <class T>
void sortList(std::vector<T>& list, const SortBy& sortBy) {
    switch (sortBy.field) {
        case SortType::name: {
            std::vector<std::u32string> keys;
            keys.reserve(list.size());
            for (const auto& each : list) keys.push_back(caseInsensitiveNameKey(each->name()));
            stableSortByKeys(list, keys, direction<std::u32string>(sortBy.asc));
            break;
        }
        case SortType::date: {
            std::vector<qint64> keys;
            keys.reserve(list.size());
            // One cache for each sort, shared by all of its dates.
            InstantKeys instant;
            for (const auto& each : list) keys.push_back(instant(each->created()));
            stableSortByKeys(list, keys, direction<qint64>(sortBy.asc));
            break;
        }
        case SortType::size: {
            std::vector<std::uint64_t> keys;
            keys.reserve(list.size());
            for (const auto& each : list) keys.push_back(each->size());
            stableSortByKeys(list, keys, direction<std::uint64_t>(sortBy.asc));
            break;
        }
    }
}

template <class T>
void sortPlain(std::vector<T>& list) {
    std::vector<std::u32string> keys;
    keys.reserve(list.size());
    for (const auto& each : list) keys.push_back(plainNameKey(each->name()));
    stableSortByKeys(list, keys, std::less<std::u32string>());
}

}  // namespace

std::u32string caseInsensitiveNameKey(const QString& name) {
    // ASCII needs neither normalisation nor full case folding.
    if (isPlainAscii(name)) return toCodePoints(name.toLower());
    const QString folded = name.normalized(QString::NormalizationForm_D).toCaseFolded();
    return toCodePoints(folded.normalized(QString::NormalizationForm_D));
}

int compareNamesCaseInsensitively(const QString& a, const QString& b) {
    const auto left = caseInsensitiveNameKey(a), right = caseInsensitiveNameKey(b);
    // Compares the folded code-point sequences in lexicographic order.
    return left < right ? -1 : (right < left ? 1 : 0);
}

std::u32string plainNameKey(const QString& name) {
    // Plain ASCII is already NFC, so normalising is skipped.
    if (isPlainAscii(name)) return toCodePoints(name);
    return toCodePoints(name.normalized(QString::NormalizationForm_C));
}

void sortFolders(FolderList& folders, const SortBy& sortBy) { sortList(folders, sortBy); }
void sortFiles(SecureFolderItemList& files, const SortBy& sortBy) { sortList(files, sortBy); }
void sortByPlainName(FolderList& folders) { sortPlain(folders); }
void sortByPlainName(SecureFolderItemList& items) { sortPlain(items); }

// Splits only at U+0020, so a tab stays inside a word.
QStringList searchWords(const QString& text) { return caselessName(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

bool matchesSearch(const QString& name, const QStringList& words) {
    // No words, such as an empty or all-space search, matches every name.
    if (words.isEmpty()) return true;
    const QString lowered = caselessName(name);
    // Each word is a separate substring test, so words may overlap in the name: "ab" and "b" both
    // match "ab".
    return std::all_of(words.cbegin(), words.cend(), [&](const QString& word) { return lowered.contains(word); });
}

}  // namespace cindral
