/*
 * Checks the appcast reader. parseAppcast turns a feed's bytes and the feed's own URL into a
 * channel title and a list of release items, resolving relative links against that URL, or into an
 * error whose reason names the problem. newestItem picks the item with the highest version. The
 * tests build feeds with feed(), which wraps item markup in one RSS channel bound to
 * appcastNamespace, and pass AppcastLimits to bound size, item count, nesting depth and
 * attributes. Some refusals are expected before the XML reader has read the document, from a look
 * ahead of it.
 */
#include <gtest/gtest.h>

#include "platform/update/Appcast.h"
#include "tests/support/XmlEncodings.h"

namespace appcast_test {  // this file's own names, apart from its unity batch's

using namespace platform::update;
using testsupport::encodedAs;
using testsupport::inUtf7;
using testsupport::xmlDeclaring;

namespace {

// Relative links resolve against this URL, so the enclosure "Cindral-2.1.tar.gz" becomes a file
// beside appcast.xml.
const QUrl feedUrl(QStringLiteral("https://updates.example.test/cindral/appcast.xml"));

// The items sit in one channel with a title. The sparkle prefix is bound to appcastNamespace so
// that the reader recognises those elements.
QByteArray feed(const QByteArray& items) {
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:sparkle=\"" + QByteArray(appcastNamespace) +
           "\"><channel><title>Cindral</title>" + items + "</channel></rss>";
}

}  // namespace

TEST(Appcast, ReadsTheAppcastFieldsOfAnItem) {
    const auto appcast = parseAppcast(feed(R"(
        <item>
          <title>Version 2.1</title>
          <sparkle:version>45</sparkle:version>
          <sparkle:shortVersionString>2.1</sparkle:shortVersionString>
          <sparkle:releaseNotesLink>notes/2.1.html</sparkle:releaseNotesLink>
          <enclosure url="Cindral-2.1.tar.gz" length="1234" type="application/octet-stream"
                     sparkle:edSignature="c2lnbmF0dXJl"/>
        </item>)"),
                                      feedUrl);
    // gtest evaluates the streamed message only when the assertion fails, so error() is reached
    // only when there is no value.
    ASSERT_TRUE(appcast.has_value()) << appcast.error().reason.toStdString();
    EXPECT_EQ(appcast->title, "Cindral");
    ASSERT_EQ(appcast->items.size(), 1);
    const AppcastItem& item = appcast->items.first();
    EXPECT_EQ(item.title, "Version 2.1");
    EXPECT_EQ(item.versionString, "45");
    EXPECT_EQ(item.displayVersionString, "2.1");
    EXPECT_EQ(item.fileUrl, QUrl("https://updates.example.test/cindral/Cindral-2.1.tar.gz"));
    EXPECT_EQ(item.contentLength, 1234);
    EXPECT_EQ(item.edSignature, "c2lnbmF0dXJl");
    ASSERT_TRUE(item.releaseNotesUrl.has_value());
    EXPECT_EQ(*item.releaseNotesUrl, QUrl("https://updates.example.test/cindral/notes/2.1.html"));
}

TEST(Appcast, VersionsOnTheEnclosureAndDefaults) {
    const auto appcast = parseAppcast(feed(R"(
        <item><enclosure url="https://cdn.example.test/a.tar.gz" sparkle:version="7" sparkle:shortVersionString="0.7"/></item>
        <item><sparkle:version>8</sparkle:version><enclosure url="https://cdn.example.test/b.tar.gz"/></item>)"),
                                      feedUrl);
    ASSERT_TRUE(appcast.has_value());
    ASSERT_EQ(appcast->items.size(), 2);
    // With no sparkle:version element, both versions come from the enclosure's attributes.
    EXPECT_EQ(appcast->items[0].versionString, "7");
    EXPECT_EQ(appcast->items[0].displayVersionString, "0.7");
    EXPECT_EQ(appcast->items[1].displayVersionString, "8");  // no display version: the build version
    // A missing length reads as 0, and a missing signature as empty.
    EXPECT_EQ(appcast->items[1].contentLength, 0);
    EXPECT_TRUE(appcast->items[1].edSignature.isEmpty());
    EXPECT_FALSE(appcast->items[1].releaseNotesUrl.has_value());
}

TEST(Appcast, ItemsThatAreNotReleasesAreLeftOut) {
    const auto appcast = parseAppcast(feed(R"(
        <item><title>News</title><description>No archive here</description></item>
        <item><title>No version</title><enclosure url="https://cdn.example.test/x.tar.gz"/></item>
        <item><sparkle:version>3</sparkle:version><enclosure url="ftp://cdn.example.test/y.tar.gz"/></item>
        <item><sparkle:version>2</sparkle:version><enclosure url="https://cdn.example.test/z.tar.gz"/></item>)"),
                                      feedUrl);
    ASSERT_TRUE(appcast.has_value());
    // Three of the four items are left out: one has no enclosure, one has no version, and one has
    // an ftp url.
    ASSERT_EQ(appcast->items.size(), 1);
    EXPECT_EQ(appcast->items[0].versionString, "2");
}

TEST(Appcast, NewestItemComparesVersions) {
    const auto appcast = parseAppcast(feed(R"(
        <item><sparkle:version>1.10</sparkle:version><enclosure url="https://a.test/110.tgz"/></item>
        <item><sparkle:version>1.9</sparkle:version><enclosure url="https://a.test/19.tgz"/></item>
        <item><sparkle:version>1.10b1</sparkle:version><enclosure url="https://a.test/110b1.tgz"/></item>)"),
                                      feedUrl);
    ASSERT_TRUE(appcast.has_value());
    const auto newest = newestItem(*appcast);
    ASSERT_TRUE(newest.has_value());
    // 1.10 ranks above 1.9, so versions are not compared as plain strings, and it ranks above
    // 1.10b1 as well.
    EXPECT_EQ(newest->versionString, "1.10");
    // An appcast with no items has no newest item.
    EXPECT_FALSE(newestItem(Appcast{}).has_value());
}

TEST(Appcast, MalformedFeedsGiveAClearError) {
    QByteArray deep = "<item><sparkle:version>2</sparkle:version>";
    // Twenty nested elements inside an item exceed the nesting bound, which limits below leaves at
    // its default.
    for (int i = 0; i < 20; ++i) deep += "<a>";
    for (int i = 0; i < 20; ++i) deep += "</a>";
    deep += "</item>";
    QByteArray many;
    // Six empty items trip maxItems 5 even though each would be left out for lacking an enclosure,
    // so items are counted before they are filtered.
    for (int i = 0; i < 6; ++i) many += "<item/>";

    struct Case {
        const char* name;
        QByteArray xml;
        const char* reason;
    };
    const Case cases[] = {
        {"not XML", "this is not a feed", "not well-formed"},
        {"cut short", "<rss version=\"2.0\"><channel><item>", "not well-formed"},
        {"empty", "", "not well-formed"},
        {"not RSS", "<feed><entry/></feed>", "not an RSS document"},
        {"no channel", "<rss version=\"2.0\"></rss>", "no channel"},
        {"two channels", "<rss><channel/><channel/></rss>", "more than one channel"},
        {"document type",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
         "<rss><channel><title>&b;</title></channel></rss>",
         "document type"},
        {"too deep", feed(deep), "nested too deeply"},
        {"too many items", feed(many), "more than 5 items"},
        {"length not a number", feed("<item><enclosure url=\"https://a.test/x\" length=\"12ab\"/></item>"),
         "length is not a number"},
        {"two enclosures",
         feed("<item><enclosure url=\"https://a.test/x\"/><enclosure url=\"https://a.test/y\"/></item>"),
         "more than one enclosure"},
        {"too large", feed(QByteArray(3000, ' ')), "larger than"},
    };
    // The "too large" case pads a feed with 3000 spaces, past the 2000 bytes set here.
    AppcastLimits limits;
    limits.maxItems = 5;
    limits.maxBytes = 2000;
    for (const Case& c : cases) {
        const auto appcast = parseAppcast(c.xml, feedUrl, limits);
        ASSERT_FALSE(appcast.has_value()) << c.name;
        EXPECT_TRUE(appcast.error().reason.contains(QString::fromLatin1(c.reason)))
            << c.name << ": " << appcast.error().reason.toStdString();
    }
}

// ` a0="v" a1="v" …`: `count` attributes with distinct names of at most five characters.
QByteArray attributes(int count, const QByteArray& value = {}) {
    // Names are "a" plus i in base 36: i=35 gives "az", i=36 gives "a10", and 109999 takes four
    // digits, so no name is longer than five characters.
    QByteArray text;
    for (int i = 0; i < count; ++i) text += " a" + QByteArray::number(i, 36) + "=\"" + value + "\"";
    return text;
}

TEST(Appcast, AnElementWithMoreAttributesThanItMayCarryIsRefused) {
    // The EBCDIC cases need Qt to encode IBM037; encodedAs gives nothing when it cannot.
    ASSERT_FALSE(encodedAs("IBM037", "<").isEmpty()) << "Qt knows no EBCDIC here";
    // Pins the default bound that the expected reasons quote.
    ASSERT_EQ(AppcastLimits{}.maxAttributes, 64);
    // An enclosure with its usual attributes, and `more` besides.
    const auto withEnclosure = [](const QByteArray& more) {
        return feed(
            "<item><title>Version 2</title>\n<enclosure url=\"https://a.test/x.tar.gz\" length=\"5\" "
            "type=\"application/octet-stream\" sparkle:version=\"2\" sparkle:edSignature=\"c2ln\"" +
            more + "/></item>");
    };
    // An ATTLIST declaring 65 attributes on rss, built by turning each ="v" into CDATA "v".
    const QByteArray subset =
        "<!DOCTYPE rss [<!ATTLIST rss" + QByteArray(attributes(65, "v")).replace("=", " CDATA ") + ">]>";
    // The same feed without its XML declaration, for one of another encoding.
    const auto undeclared = [](const QByteArray& xml) { return xml.mid(xml.indexOf('\n') + 1); };
    // Every declared encoding that is not ASCII-compatible gets this same reason, whatever its
    // markup holds, so no bound is ever counted in those cases.
    const char* notAscii = "the feed declares an encoding other than UTF-8, US-ASCII or ISO-8859-1 (line 1)";
    struct Case {
        const char* name;
        QByteArray xml;
        const char* reason;  // none when the feed reads
    };
    const Case cases[] = {
        {"64 on the enclosure", withEnclosure(attributes(59)), nullptr},
        {"65 on the enclosure", withEnclosure(attributes(60)),
         "an element of the feed has more than 64 attributes (line 3)"},
        {"65 on <rss>", "<rss" + attributes(65) + "><channel/></rss>",
         "an element of the feed has more than 64 attributes (line 1)"},
        {"110,000 on <rss>, under 1 MiB", "<rss" + attributes(110000) + "><channel/></rss>",
         "an element of the feed has more than 64 attributes (line 1)"},
        // The reader refuses any document type itself, once it has read it whole: the look before
        // it refuses an internal subset before that (the reader says "declares a document type").
        {"a document type giving <rss> 65 attributes", subset + "<rss><channel/></rss>",
         "the feed's document type has an internal subset (line 1)"},
        // A declared encoding whose markup is not ASCII bytes, past each bound, and within them.
        {"65 on <rss>, in IBM037", xmlDeclaring("IBM037") + encodedAs("IBM037", "<rss" + attributes(65) + "><channel/></rss>"),
         notAscii},
        {"110,000 on <rss>, in IBM037, under 1 MiB",
         xmlDeclaring("IBM037") + encodedAs("IBM037", "<rss" + attributes(110000) + "><channel/></rss>"), notAscii},
        {"a document type giving <rss> 65 attributes, in IBM037",
         xmlDeclaring("IBM037") + encodedAs("IBM037", subset + "<rss><channel/></rss>"), notAscii},
        {"within every bound, in IBM037", xmlDeclaring("IBM037") + encodedAs("IBM037", undeclared(withEnclosure(""))), notAscii},
        {"65 on <rss>, in UTF-7", xmlDeclaring("UTF-7") + inUtf7("<rss" + attributes(65) + "><channel/></rss>"),
         notAscii},
        {"within every bound, in UTF-7", xmlDeclaring("UTF-7") + inUtf7(undeclared(withEnclosure(""))), notAscii},
        {"64 on the enclosure, in ISO-8859-1 with a Latin-1 byte",
         xmlDeclaring("ISO-8859-1") + "<!-- caf\xe9 -->" + undeclared(withEnclosure(attributes(59))), nullptr},
        {"65 on the enclosure, in US-ASCII", xmlDeclaring("US-ASCII") + undeclared(withEnclosure(attributes(60))),
         "an element of the feed has more than 64 attributes (line 2)"},
        {"a NUL byte", feed("<item/>\n" + QByteArray(1, '\0')), "the feed holds a NUL byte (line 3)"},
        {"in UTF-16",
         QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(feed({})).utf16()), feed({}).size() * 2),
         "the feed holds a NUL byte (line 1)"},
        // What looks like attributes only outside markup is not counted.
        {"64 whose values hold \"=\", \">\" and quotes", withEnclosure(attributes(59, "=a'=>b=")), nullptr},
        {"many \"=\" in a comment, a processing instruction, a CDATA section and text",
         withEnclosure("") + "<!-- " + attributes(200) + " --><?x" + attributes(200) + "?>", nullptr},
        {"many \"=\" in a title's text and CDATA",
         feed("<item><title>" + attributes(200) + "<![CDATA[<x" + attributes(200) +
              ">]]></title><sparkle:version>2</sparkle:version><enclosure url=\"https://a.test/x.tar.gz\"/></item>"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case is refused for size: 110,000 attributes of at most nine bytes each (" a", four
        // digits, "=\"\"") stay under the default maxBytes.
        ASSERT_LT(c.xml.size(), AppcastLimits{}.maxBytes);
        const auto appcast = parseAppcast(c.xml, feedUrl);
        // Compares "read" or the error reason with the expected reason or "read", so one check
        // covers both outcomes and shows the reason on a mismatch.
        EXPECT_EQ(appcast.has_value() ? "read" : appcast.error().reason.toStdString(), c.reason ? c.reason : "read");
        // When a case reads, its single item must come through whole, so the extra attributes,
        // comments or text have not swallowed or broken it.
        if (appcast.has_value() && !c.reason) {
            ASSERT_EQ(appcast->items.size(), 1);
            EXPECT_EQ(appcast->items[0].fileUrl, QUrl("https://a.test/x.tar.gz"));
        }
    }
}

}  // namespace appcast_test
