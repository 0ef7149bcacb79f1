#include "platform/update/Version.h"

#include <QList>
#include <QStringView>

namespace platform::update {

namespace {

enum class PartKind { number, text, separator };

struct Part {
    PartKind kind;
    QStringView text;
};

PartKind kindOf(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return PartKind::number;
    if (c == QLatin1Char('.') || c.isSpace()) return PartKind::separator;
    return PartKind::text;
}

QList<Part> split(QStringView version) {
    QList<Part> parts;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= version.size(); ++i) {
        const bool boundary = i == version.size() || kindOf(version[i]) != kindOf(version[start]) ||
                              kindOf(version[i]) == PartKind::separator;
        if (!boundary) continue;
        parts.append(Part{kindOf(version[start]), version.mid(start, i - start)});
        start = i;
    }
    return parts;
}

// Compares two runs of digits by value, whatever their length, ignoring leading zeros.
int compareNumbers(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == QLatin1Char('0')) a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0')) b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

int compareVersions(const QString& a, const QString& b) {
    const QList<Part> left = split(a);
    const QList<Part> right = split(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const Part& x = left[i];
        const Part& y = right[i];
        if (x.kind == y.kind) {
            if (x.kind == PartKind::number) {
                if (const int order = compareNumbers(x.text, y.text)) return order;
            } else if (x.kind == PartKind::text) {
                const int order = x.text.compare(y.text);
                if (order) return order < 0 ? -1 : 1;
            }
            continue;
        }
        // Different kinds in the same place: anything beats text, and a number beats a separator.
        if (y.kind == PartKind::text) return 1;
        if (x.kind == PartKind::text) return -1;
        return x.kind == PartKind::number ? 1 : -1;
    }
    if (left.size() == right.size()) return 0;
    // One version goes on where the other ended: more text makes it a pre-release of the shorter
    // one; more numbers make it newer.
    const bool leftLonger = left.size() > right.size();
    const Part& next = leftLonger ? left[common] : right[common];
    const bool longerIsNewer = next.kind != PartKind::text;
    return (leftLonger == longerIsNewer) ? 1 : -1;
}

}  // namespace platform::update
