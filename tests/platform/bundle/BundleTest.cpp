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

}  // namespace bundle_test
