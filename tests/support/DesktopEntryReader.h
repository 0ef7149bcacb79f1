#pragma once
// Reading a desktop entry the way a desktop does, written apart from the installer's writer: the
// escapes of a string value (\s \n \t \r \\; any other is an error), the Exec key's arguments
// (split at spaces outside double quotes; inside them a backslash goes only before '"', '`', '$'
// and '\', and '`' and '$' must have one; outside them no reserved character may stand), then its
// field codes (only "%%", a literal '%', is expected here). And what desktop-file-validate says.

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

#include "tests/support/TimeScale.h"

namespace testsupport {

// A string value with its escapes undone; none for an escape the format does not have.
inline std::optional<QString> unescapedValue(const QString& raw) {
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != QLatin1Char('\\')) {
            value += raw[i];
            continue;
        }
        if (++i == raw.size()) return std::nullopt;
        switch (raw[i].unicode()) {
            case 's':
                value += QLatin1Char(' ');
                break;
            case 'n':
                value += QLatin1Char('\n');
                break;
            case 't':
                value += QLatin1Char('\t');
                break;
            case 'r':
                value += QLatin1Char('\r');
                break;
            case '\\':
                value += QLatin1Char('\\');
                break;
            default:
                return std::nullopt;
        }
    }
    return value;
}

// The keys of the file's "[Desktop Entry]" group with their values unescaped; none when the file
// cannot be read, has no such group, or a value has an escape the format does not have.
inline std::optional<QMap<QString, QString>> readDesktopEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QMap<QString, QString> keys;
    bool inGroup = false;
    bool found = false;
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            found = found || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) return std::nullopt;
        QString raw = line.mid(equals + 1);
        while (raw.startsWith(QLatin1Char(' '))) raw.remove(0, 1);
        const auto value = unescapedValue(raw);
        if (!value) return std::nullopt;
        keys.insert(line.left(equals).trimmed(), *value);
    }
    if (!found) return std::nullopt;
    return keys;
}

// The arguments an (unescaped) Exec value starts the program with; none when it is malformed.
inline std::optional<QStringList> execArguments(const QString& exec) {
    const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList quotedArguments;  // quotes undone, field codes not yet
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char(' ')) {
            if (inArgument) quotedArguments << current;
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c != QLatin1Char('"')) {
            if (reserved.contains(c)) return std::nullopt;
            current += c;
            continue;
        }
        for (++i;; ++i) {
            if (i == exec.size()) return std::nullopt;  // the quote is not closed
            const QChar q = exec[i];
            if (q == QLatin1Char('"')) break;
            if (q == QLatin1Char('`') || q == QLatin1Char('$')) return std::nullopt;
            if (q == QLatin1Char('\\')) {
                if (++i == exec.size() || !QStringLiteral("\"`$\\").contains(exec[i])) return std::nullopt;
                current += exec[i];
                continue;
            }
            current += q;
        }
    }
    if (inArgument) quotedArguments << current;
    QStringList arguments;
    for (const QString& argument : quotedArguments) {
        QString expanded;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] != QLatin1Char('%')) {
                expanded += argument[i];
                continue;
            }
            if (++i == argument.size() || argument[i] != QLatin1Char('%')) return std::nullopt;
            expanded += QLatin1Char('%');
        }
        arguments << expanded;
    }
    if (arguments.isEmpty() || arguments.first().contains(QLatin1Char('='))) return std::nullopt;
    return arguments;
}

// What desktop-file-validate says about the file (errors, warnings and hints), or why it did not
// run; empty when it accepts the file and has nothing to say.
inline QString desktopFileValidateSays(const QString& path) {
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validate.waitForFinished(scaledMs(30000)))
        return QStringLiteral("desktop-file-validate did not run (desktop-file-utils): ") + validate.errorString();
    const QString said = QString::fromUtf8(validate.readAll()).trimmed();
    if (validate.exitStatus() != QProcess::NormalExit || validate.exitCode() != 0)
        return QStringLiteral("desktop-file-validate refused it: ") + said;
    return said;
}

}  // namespace testsupport
