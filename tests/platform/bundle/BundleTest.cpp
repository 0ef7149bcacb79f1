/*
 * Checks how Bundle reads an Info.plist and loads a bundle folder. Elements become typed values,
 * and only string elements read as text. Malformed lists are refused. Bounds on depth, total size,
 * attribute count, document-type declarations and declared encoding each make a file read as none.
 * The helpers build inputs that sit exactly at or one step past a bound. Each bound is usually
 * checked both through parseInfoPlist and through Bundle::load on a file, so loading enforces the
 * same rules.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <span>

#include "platform/bundle/Bundle.h"
#include "tests/support/XmlEncodings.h"

namespace bundle_test {  // this file's own names, apart from its unity batch's

using platform::Bundle;
using testsupport::encodedAs;
using testsupport::inUtf7;
using testsupport::xmlDeclaring;

TEST(Bundle, ParsesTypedInfoValues) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.dravik.Cindral</string>
  <key>Count</key><integer>42</integer>
  <key>Flag</key><true/>
  <key>List</key><array><string>a</string><false/></array>
  <key>Blob</key><data>AAEC</data>
</dict></plist>)";
    // Each element maps to a typed value: integer to a number, true to a bool, array to a list
    // that may mix types, and data to raw bytes decoded from Base64.
    auto info = Bundle::parseInfoPlist(xml);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("CFBundleIdentifier").toString(), "com.dravik.Cindral");
    EXPECT_EQ(info->value("Count").toLongLong(), 42);
    EXPECT_EQ(info->value("Flag").toBool(), true);
    EXPECT_EQ(info->value("List").toList().size(), 2);
    EXPECT_EQ(info->value("Blob").toByteArray(), QByteArray("\x00\x01\x02", 3));
}

TEST(Bundle, OnlyStringValuesAreText) {
    // Wraps keys in a dict; value_or lets a failed parse still build an empty Bundle, while the
    // EXPECT reports the failure.
    const auto bundleOf = [](const QByteArray& keys) {
        const auto info = Bundle::parseInfoPlist("<plist><dict>" + keys + "</dict></plist>");
        EXPECT_TRUE(info);
        return Bundle(QStringLiteral("/x/X.app"), info.value_or(QVariantMap{}));
    };
    // A date is a moment, whatever its element holds.
    const Bundle dated = bundleOf(
        "<key>CFBundleIdentifier</key><date>com.dravik.KvAgent</date>"
        "<key>CFBundleVersion</key><date>9</date><key>When</key><date>2024-03-05T10:20:30Z</date>");
    // A date element whose text is no date still isn't a string, so identifier() and infoString()
    // give empty text rather than the element's characters.
    EXPECT_NE(dated.infoValue("CFBundleIdentifier").typeId(), QMetaType::QString);
    EXPECT_NE(dated.infoValue("CFBundleVersion").typeId(), QMetaType::QString);
    EXPECT_EQ(dated.identifier().toStdString(), "");
    EXPECT_EQ(dated.infoString("CFBundleVersion").toStdString(), "");
    EXPECT_EQ(dated.infoValue("When").toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC));
    // No other value reads as text either.
    for (const QByteArray& value :
         {QByteArray("<data>Y29tLmRyYXZpay5LdkFnZW50</data>"), QByteArray("<integer>5</integer>"),
          QByteArray("<real>1.5</real>"), QByteArray("<true/>"), QByteArray("<array><string>x</string></array>")}) {
        // The same value under both keys; in each case the identifier and executable read empty
        // and the bundle is not valid.
        const Bundle other =
            bundleOf("<key>CFBundleIdentifier</key>" + value + "<key>CFBundleExecutable</key>" + value);
        EXPECT_EQ(other.identifier().toStdString(), "") << value.toStdString();
        EXPECT_EQ(other.infoString("CFBundleExecutable").toStdString(), "") << value.toStdString();
        EXPECT_FALSE(other.isValid()) << value.toStdString();
    }
    EXPECT_EQ(bundleOf("<key>CFBundleIdentifier</key><string>x.y</string>").identifier(), QStringLiteral("x.y"));
}

TEST(Bundle, RejectsMalformedLists) {
    // Refused: empty input, a top element that isn't a dict, a dict value without a key, an
    // integer with non-numeric text, and a key with no value.
    for (const char* xml : {"", "<plist><array/></plist>", "<plist><dict><string>x</string></dict></plist>",
                            "<plist><dict><key>a</key><integer>x</integer></dict></plist>",
                            "<plist><dict><key>a</key></dict></plist>"}) {
        EXPECT_FALSE(Bundle::parseInfoPlist(xml)) << xml;
    }
}

TEST(Bundle, LoadsFromFolderLayout) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("X.app/Contents/MacOS"));
    QFile plist(dir.filePath("X.app/Contents/Info.plist"));
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.write("<plist><dict><key>CFBundleIdentifier</key><string>x.y</string></dict></plist>");
    plist.close();
    auto bundle = Bundle::load(dir.filePath("X.app"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->identifier(), "x.y");
    // The resources path is derived from the layout under Contents, even though no Resources
    // folder was made; a missing folder loads as none.
    EXPECT_TRUE(bundle->resourcesPath().endsWith("X.app/Contents/Resources"));
    EXPECT_FALSE(Bundle::load(dir.filePath("missing.app")));
}

// An Info.plist whose top dictionary holds one key, then `arrays` arrays each in the one before,
// and `inside` in the innermost (which lies 2 + arrays deep, <plist> at 1).
QByteArray nested(int arrays, const QByteArray& inside = {}) {
    return "<plist><dict><key>CFBundleIdentifier</key><string>x.y</string><key>Deep</key>" +
           QByteArray("<array>").repeated(arrays) + inside + QByteArray("</array>").repeated(arrays) +
           "</dict></plist>";
}

// `plist` grown to `size` bytes by a comment after it.
QByteArray paddedTo(const QByteArray& plist, qsizetype size) {
    // 7 is the 4 bytes of "<!--" plus the 3 of "-->", so the result is exactly size bytes; for
    // size 1 << 20 the padding fills the rest up to 1,048,576.
    return plist + "<!--" + QByteArray(size - plist.size() - 7, 'x') + "-->";
}

TEST(Bundle, AnInfoPlistTooDeepOrTooLargeIsDamagedAndReadsAsNone) {
    struct Case {
        const char* name;
        QByteArray plist;
        bool read;
    };
    // With <plist> at depth 1 and the dict at 2, nested(61, string) puts the string at 64 and
    // nested(62, string) at 65; an empty array or element counts as a level as much as one with
    // content.
    const Case cases[] = {
        {"elements 64 deep", nested(61, "<string>z</string>"), true},
        {"an empty array 64 deep", nested(62), true},
        {"elements 65 deep", nested(62, "<string>z</string>"), false},
        {"an empty element 65 deep", nested(62, "<true/>"), false},
        {"a key 65 deep", nested(61, "<dict><key>k</key><true/></dict>"), false},
        {"60,000 nested arrays", nested(60000), false},
        {"exactly 1 MiB", paddedTo(nested(1), 1 << 20), true},
        {"a byte over 1 MiB", paddedTo(nested(1), (1 << 20) + 1), false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bundle::parseInfoPlist(c.plist).has_value(), c.read);
        // Each case also gets its own bundle folder, named after it, so Bundle::load meets the
        // same bytes from disk.
        const QString bundle = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".app"));
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
        QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        ASSERT_EQ(plist.write(c.plist), c.plist.size());
        plist.close();
        const auto loaded = Bundle::load(bundle);
        EXPECT_EQ(loaded.has_value(), c.read);
        if (loaded) {
            EXPECT_EQ(loaded->identifier(), QStringLiteral("x.y"));
        }
    }
}

// ` a0="v" a1="v" …`: `count` attributes with distinct names of at most five characters.
QByteArray attributes(int count, const QByteArray& value = {}) {
    QByteArray text;
    // Names are "a" plus i in base 36: i=35 gives "az", i=36 gives "a10", and any i below 36^4 =
    // 1,679,616 takes at most four digits, so every name here is distinct and at most five
    // characters.
    for (int i = 0; i < count; ++i) text += " a" + QByteArray::number(i, 36) + "=\"" + value + "\"";
    return text;
}

// An Info.plist under 1 MiB and whether it reads, as the identifier "x.y".
struct ReadCase {
    const char* name;
    QByteArray plist;
    bool read;
};

void expectEachReadAsGiven(std::span<const ReadCase> cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each input stays under the size cap, so a refusal cannot come from size alone; any plist
        // that reads must give the identifier "x.y".
        ASSERT_LT(c.plist.size(), Bundle::maxInfoPlistBytes);
        const auto info = Bundle::parseInfoPlist(c.plist);
        EXPECT_EQ(info.has_value(), c.read);
        if (info) {
            EXPECT_EQ(info->value("CFBundleIdentifier").toString(), QStringLiteral("x.y"));
        }
    }
}

TEST(Bundle, AnElementWithMoreAttributesThanItMayCarryIsDamagedAndReadsAsNone) {
    // Pins the bound the table's 64 and 65 cases are written around.
    ASSERT_EQ(Bundle::maxInfoPlistAttributes, 64);
    const QByteArray identifier = "<key>CFBundleIdentifier</key><string>x.y</string>";
    const auto plist = [&](const QByteArray& plistAttributes, const QByteArray& dictAttributes = {},
                           const QByteArray& keys = {}) {
        return "<plist" + plistAttributes + "><dict" + dictAttributes + ">" + identifier + keys + "</dict></plist>";
    };
    // Only real attributes count: "=" and quotes inside values, comments, processing instructions,
    // CDATA, string text or a document-type literal do not. Attributes supplied by an ATTLIST
    // declaration, by an entity's text, or in UTF-16 bytes still lead to refusal.
    const ReadCase cases[] = {
        {"64 on <plist>", plist(attributes(64)), true},
        {"65 on <plist>", plist(attributes(65)), false},
        {"64 on <dict>", plist({}, attributes(64)), true},
        {"65 on <dict>", plist({}, attributes(65)), false},
        {"65 on the identifier's string",
         "<plist><dict><key>CFBundleIdentifier</key><string" + attributes(65) + ">x.y</string></dict></plist>", false},
        {"65 on a key",
         "<plist><dict><key" + attributes(65) + ">CFBundleIdentifier</key><string>x.y</string></dict></plist>", false},
        {"65 on an empty value deep inside", nested(20, "<true" + attributes(65) + "/>"), false},
        {"110,000 on <plist>, under 1 MiB", plist(attributes(110000)), false},
        // What looks like attributes only outside markup is not counted.
        {"64 whose values hold \"=\", \">\" and quotes", plist(attributes(64, "=a'=>b=")), true},
        {"64 in single quotes", plist(QByteArray(attributes(64, "=")).replace('"', '\'')), true},
        {"many \"=\" in a comment, a processing instruction and a CDATA section",
         plist({}, {},
               "<!-- " + attributes(200) + " --><?x" + attributes(200) + "?><key>Other</key><string><![CDATA[<x" +
                   attributes(200) + ">]]></string>"),
         true},
        {"many \"=\" in a string", plist({}, {}, "<key>Other</key><string>" + attributes(200) + "</string>"), true},
        {"\"[\" and \"=\" in the document type's literal",
         "<!DOCTYPE plist SYSTEM \"a[=>]" + QByteArray(attributes(100)).replace('"', '\'') + "\">" +
             plist(attributes(64)),
         true},
        // A document type whose declarations give <plist> 65 attributes, or an entity a tag with them.
        {"a document type giving <plist> 65 attributes",
         "<!DOCTYPE plist [<!ATTLIST plist" + QByteArray(attributes(65, "v")).replace("=", " CDATA ") + ">]>" +
             plist({}),
         false},
        {"an entity whose text is an element with 65 attributes",
         "<!DOCTYPE plist [<!ENTITY e \"<true" + QByteArray(attributes(65)).replace('"', '\'') + "/>\">]>" +
             plist({}, {}, "<key>Other</key><array>&e;</array>"),
         false},
        // The bytes of UTF-16 text: a NUL in each character.
        {"in UTF-16",
         QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(plist({})).utf16()), plist({}).size() * 2),
         false},
    };
    expectEachReadAsGiven(cases);
}

// An Info.plist may declare an encoding whose markup is ASCII bytes (UTF-8, US-ASCII, ISO-8859-1);
// one declaring any other is damaged whatever it holds: the bounds on attributes and document types
// look at ASCII bytes, and in EBCDIC or UTF-7 the markup is other bytes.
TEST(Bundle, AnInfoPlistDeclaringAnEncodingWhoseMarkupIsNotAsciiBytesIsDamaged) {
    // The EBCDIC cases are meaningful only if Qt can encode IBM037 here; an empty result would
    // leave them testing nothing.
    ASSERT_FALSE(encodedAs("IBM037", "<").isEmpty()) << "Qt knows no EBCDIC here";
    const QByteArray identifier = "<key>CFBundleIdentifier</key><string>x.y</string>";
    const auto plist = [&](const QByteArray& plistAttributes, const QByteArray& before = {}) {
        return before + "<plist" + plistAttributes + "><dict>" + identifier + "</dict></plist>";
    };
    // An internal document-type subset that declares 65 attributes on plist, each with a default
    // value.
    const QByteArray subset =
        "<!DOCTYPE plist [<!ATTLIST plist" + QByteArray(attributes(65, "v")).replace("=", " CDATA ") + ">]>";
    // Declarations naming UTF-8, US-ASCII or Latin-1 under other spellings still read. IBM037 and
    // UTF-7 are refused even within every bound, and also when the name uses single quotes, spaces
    // around "=" or a character reference.
    const ReadCase cases[] = {
        {"UTF-8, 64 on <plist>", xmlDeclaring("UTF-8") + plist(attributes(64)), true},
        {"utf_8, 64 on <plist>", xmlDeclaring("utf_8") + plist(attributes(64)), true},
        {"US-ASCII, 64 on <plist>", xmlDeclaring("US-ASCII") + plist(attributes(64)), true},
        {"ISO-8859-1 with a Latin-1 byte, 64 on <plist>",
         xmlDeclaring("ISO-8859-1") + plist(attributes(64), "<!-- caf\xe9 -->"), true},
        {"Latin1, 65 on <plist>", xmlDeclaring("Latin1") + plist(attributes(65)), false},
        // EBCDIC: past each bound, and within every bound too.
        {"IBM037, 65 on <plist>", xmlDeclaring("IBM037") + encodedAs("IBM037", plist(attributes(65))), false},
        {"IBM037, 110,000 on <plist>, under 1 MiB",
         xmlDeclaring("IBM037") + encodedAs("IBM037", plist(attributes(110000))), false},
        {"IBM037, a document type giving <plist> 65 attributes",
         xmlDeclaring("IBM037") + encodedAs("IBM037", plist({}, subset)), false},
        {"IBM037, within every bound", xmlDeclaring("IBM037") + encodedAs("IBM037", plist(attributes(2))), false},
        {"ibm037 in single quotes, spaced about \"=\"",
         "<?xml version='1.0'\n encoding = 'ibm037' ?>" + encodedAs("IBM037", plist(attributes(65))), false},
        {"IBM037 named through a character reference",
         xmlDeclaring("IB&#77;037") + encodedAs("IBM037", plist(attributes(65))), false},
        // UTF-7, its markup in Base64 runs.
        {"UTF-7, 65 on <plist>", xmlDeclaring("UTF-7") + inUtf7(plist(attributes(65))), false},
        {"UTF-7, a document type giving <plist> 65 attributes", xmlDeclaring("UTF-7") + inUtf7(plist({}, subset)),
         false},
        {"UTF-7, within every bound", xmlDeclaring("UTF-7") + inUtf7(plist(attributes(2))), false},
    };
    expectEachReadAsGiven(cases);

    // A bundle whose Info.plist is such a file does not load.
    QTemporaryDir folder;
    const QString app = folder.filePath(QStringLiteral("Cindral.app"));
    ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/Contents")));
    QFile info(app + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // A file that declares IBM037 and puts 110,000 attributes on <plist> while staying under 1
    // MiB, so the bundle is refused for its declared encoding, not for its size.
    info.write(xmlDeclaring("IBM037") +
               encodedAs("IBM037", "<plist" + attributes(110000) +
                                       "><dict><key>CFBundleIdentifier</key><string>com.dravik.Cindral</string>"
                                       "<key>CFBundleShortVersionString</key><string>9.0</string></dict></plist>"));
    info.close();
    EXPECT_FALSE(Bundle::load(app));
}

}  // namespace bundle_test
