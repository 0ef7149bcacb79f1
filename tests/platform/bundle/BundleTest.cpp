#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/bundle/Bundle.h"

namespace bundle_test {  // this file's own names, apart from its unity batch's

using platform::Bundle;

TEST(Bundle, ParsesTypedInfoValues) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.dravik.Cindral</string>
  <key>Count</key><integer>42</integer>
  <key>Flag</key><true/>
  <key>List</key><array><string>a</string><false/></array>
  <key>Blob</key><data>AAEC</data>
</dict></plist>)";
    auto info = Bundle::parseInfoPlist(xml);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("CFBundleIdentifier").toString(), "com.dravik.Cindral");
    EXPECT_EQ(info->value("Count").toLongLong(), 42);
    EXPECT_EQ(info->value("Flag").toBool(), true);
    EXPECT_EQ(info->value("List").toList().size(), 2);
    EXPECT_EQ(info->value("Blob").toByteArray(), QByteArray("\x00\x01\x02", 3));
}

TEST(Bundle, RejectsMalformedLists) {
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
    return plist + "<!--" + QByteArray(size - plist.size() - 7, 'x') + "-->";
}

TEST(Bundle, AnInfoPlistTooDeepOrTooLargeIsDamagedAndReadsAsNone) {
    struct Case {
        const char* name;
        QByteArray plist;
        bool read;
    };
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

}  // namespace bundle_test
