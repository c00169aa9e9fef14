/*
 * Checks the text helpers against fixed inputs and expected outputs. The encoding, trimming and
 * width tests treat each row of a table as an independent call. The cutting routines TagText,
 * TagTextUntil, InnerTagText and JSONText instead shorten the string they are handed, so their
 * tests check both the value returned and the text left over, and the order of calls on one string
 * matters. The last tests cover the cost of cutting, the independence of copies, and TagCursor,
 * which must keep step with the routines that shorten a string.
 */
#include "util/TextRoutines.h"

#include <gtest/gtest.h>

namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A space becomes "+" rather than %20, and a literal "+" becomes %2B, so the two stay distinct.
// Other characters outside the safe set are written byte by byte in upper-case hex: 本 is the three
// bytes E6 9C AC, hence %E6%9C%AC.
TEST(URLEncodeText, KeepsTheSafeSetAndEncodesEveryUtf8Byte) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {"a b", "a+b"},
        {"&=+/?#%,:;~\"", "%26%3D%2B%2F%3F%23%25%2C%3A%3B%7E%22"},
        {"本", "%E6%9C%AC"},
        {"吾輩は猫 である", "%E5%90%BE%E8%BC%A9%E3%81%AF%E7%8C%AB+%E3%81%A7%E3%81%82%E3%82%8B"},
        {"ｶ", "%EF%BD%B6"},
        {"😀", "%F0%9F%98%80"}, // a surrogate pair is one character, four bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLEncodeText(q(c.in)), q(c.out)) << c.in;
}

// Runs are not collapsed: ", " turns into two spaces, and so does ",,". Only the ASCII comma
// counts; the full-width and ideographic ones stay.
TEST(CommaToSpace, ReplacesEveryCommaAndKeepsTheLength) {
    EXPECT_EQ(CommaToSpace(q("岩波書店, 東京,,x")), q("岩波書店  東京  x"));
    EXPECT_EQ(CommaToSpace(q("全角，読点、")), q("全角，読点、"));
    EXPECT_EQ(CommaToSpace(QString()), QString());
}

// The limit counts UTF-16 units, ellipsis included. For "a𠮷bc" with 3, two units remain for text,
// which would be "a" and half of 𠮷; the half is dropped and "a…" comes out.
TEST(OneLineText, CollapsesWhiteSpaceAndCutsWithoutSplittingACharacter) {
    const struct {
        const char* in;
        qsizetype max;
        const char* out;
    } cases[] = {
        {"", 5, ""},
        {" 坊っちゃん\r\n\t上 ", 10, "坊っちゃん 上"},
        {"12345", 5, "12345"},  // exactly the limit: not cut
        {"123456", 5, "1234…"}, // the ellipsis counts
        {"a𠮷bc", 3, "a…"},     // 𠮷 is two units: not split at the cut
        {"𠮷𠮷𠮷", 4, "𠮷…"},
        {"abc", 1, "…"},
    };
    for (const auto& c : cases) {
        const QString out = OneLineText(q(c.in), c.max);
        EXPECT_EQ(out, q(c.out)) << c.in;
        EXPECT_TRUE(out.isValidUtf16()) << c.in;
        // Not an equality, because dropping half a pair leaves the result one unit short of the
        // limit: "𠮷𠮷𠮷" cut at 4 gives the three units of "𠮷…".
        EXPECT_LE(out.size(), c.max) << c.in;
    }
}

// The result can be longer than the input, so a caller cannot reuse the input's length: five
// voiced kana become ten units, and ㌔ alone becomes two.
TEST(ToHalfWidth, MapsFullWidthFormsAndKatakanaOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"ＡＢＣｘｙｚ０１２３", "ABCxyz0123"},
        {"２０７ｐ ; ２１ｃｍ", "207p ; 21cm"},
        {"１，６５０円", "1,650円"},
        {"！＂＃＄％＆＇（）＊＋，－．／：；＜＝＞？＠［＼］＾＿｀｛｜｝～",
         "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
        {"全角　空白", "全角 空白"},
        {"カタカナ", "ｶﾀｶﾅ"},
        // voiced and semi-voiced katakana become the base letter and a separate mark
        {"ガギグゲゴ", "ｶﾞｷﾞｸﾞｹﾞｺﾞ"},
        {"パピプペポ", "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"},
        {"ヴ", "ｳﾞ"},
        {"ナツメ　ソウセキ", "ﾅﾂﾒ ｿｳｾｷ"},
        // prolonged sound mark and Japanese punctuation have half-width forms too
        {"ー。「」、・", "ｰ｡｢｣､･"},
        {"ッャュョァ", "ｯｬｭｮｧ"},
        {"￥", "¥"}, // full-width yen to the Latin-1 yen sign, not to a backslash
        {"ひらがな漢字", "ひらがな漢字"},
        {"ヰヱヵヶ", "ヰヱヵヶ"}, // no half-width form exists
        {"ｶﾞABC 1", "ｶﾞABC 1"},   // already half-width
        {"〜", "〜"},
        {"‘’“”", "‘’“”"},
        // squared compatibility characters are unfolded first, then converted
        {"１９㎝", "19cm"},
        {"２０７ｐ ; ２１㎝", "207p ; 21cm"},
        {"㌔㍉", "ｷﾛﾐﾘ"},
        {"㍻２年", "平成2年"},
        {"①㈱", "①㈱"}, // other compatibility classes stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToHalfWidth(q(c.in)), q(c.out)) << c.in;
}

// The width is in UTF-16 units as for OneLineText, but no ellipsis is added.
TEST(CutToWidth, KeepsAtMostTheWidthAndNeverHalfAPair) {
    const struct {
        const char* in;
        qsizetype width;
        const char* out;
    } cases[] = {
        {"", 3, ""},         // nothing to cut
        {"abc", 3, "abc"},   // fits exactly
        {"abcd", 3, "abc"},  // cut
        {"ab𠮷", 3, "ab"},   // the pair would be parted: it goes whole
        {"ab𠮷", 4, "ab𠮷"}, // the pair fits
        {"a𠮷c", 3, "a𠮷"},  // the cut falls after the pair
        {"abc", 0, ""},      // no width, no text
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutToWidth(q(c.in), c.width), q(c.out)) << c.in << " " << c.width;
    EXPECT_EQ(FirstCharacter(q("𠮷田")), q("𠮷"));
    EXPECT_EQ(FirstCharacter(q("ナツメ")), q("ナ"));
    EXPECT_EQ(FirstCharacter(QString()), QString());
}

// The 800 units convert one to one, so a conversion that lost or repeated text at some inner
// boundary would show here though the short rows above passed.
TEST(ToHalfWidth, ConvertsLongTextsWhole) {
    QString in, out;
    for (int i = 0; i < 400; ++i) {
        in += q("ア１");
        out += q("ｱ1");
    }
    EXPECT_EQ(ToHalfWidth(in), out);
}

// References that name no usable character (zero, a surrogate, a value above 10FFFF) or lack
// digits or the semicolon stay as written instead of vanishing.
TEST(XmlUnescaped, ReplacesEntitiesAndCharacterReferencesOnce) {
    const struct {
        const char16_t* text;
        const char16_t* read;
    } cases[] = {
        {u"A&amp;B &lt;c&gt; &quot;d&quot; &apos;e&apos;", u"A&B <c> \"d\" 'e'"},
        {u"&#26412;&#x306E;&#X8A71;", u"本の話"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&amp;lt;", u"&lt;"}, // one pass
        {u"&nbsp; &unknown; & &; &#; &#x; &#xZZ; &#0; &#xD800; &#x110000; &#12",
         u"&nbsp; &unknown; & &; &#; &#x; &#xZZ; &#0; &#xD800; &#x110000; &#12"},
        {u"&amp", u"&amp"},
        {u"no entity", u"no entity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlUnescaped(QString::fromUtf16(c.text)), QString::fromUtf16(c.read))
            << QString::fromUtf16(c.text).toStdString();
    // Needs isNull, since QString's equality does not tell a null string from an empty one.
    EXPECT_TRUE(XmlUnescaped(QString()).isNull());
}

// After a hit, W begins right behind the start tag with the value still in it. That is enough for
// the next call with the same tag to reach the following element, while a miss leaves W untouched.
TEST(TagText, CutsElementsOneAfterTheOther) {
    QString W = q("<a><dc:title>一</dc:title><dc:title>二</dc:title></a>");
    EXPECT_EQ(TagText(W, q("<dc:title>")), q("一"));
    EXPECT_EQ(W, q("一</dc:title><dc:title>二</dc:title></a>"));
    EXPECT_EQ(TagText(W, q("<dc:title>")), q("二"));
    EXPECT_EQ(W, q("二</dc:title></a>"));
    EXPECT_EQ(TagText(W, q("<dc:title>")), QString());
    EXPECT_EQ(W, q("二</dc:title></a>"));
}

// An empty result is ambiguous: the tag may be absent, unclosed or empty. Only W differs, as it
// has moved past a start tag that was found, even when no end tag follows.
TEST(TagText, EdgeCases) {
    const struct {
        const char* name;
        const char* w;
        const char* tag;
        const char* result;
        const char* wAfter;
    } cases[] = {
        {"tag absent", "<x>1</x>", "<y>", "", "<x>1</x>"},
        {"no end tag", "<x>1", "<x>", "", "1"},
        {"empty element", "<x></x>", "<x>", "", "</x>"},
        {"attributes do not match a bare tag", "<x a=\"1\">v</x><x>w</x>", "<x>", "w", "w</x>"},
        {"case-sensitive", "<X>v</X>", "<x>", "", "<X>v</X>"},
        {"end tag before the start tag is ignored", "</x><x>v</x>", "<x>", "v", "v</x>"},
        {"tag at the very end", "abc<x>", "<x>", "", ""},
        {"text with line breaks", "<x>\r\n a\r\n</x>", "<x>", "\r\n a\r\n", "\r\n a\r\n</x>"},
    };
    for (const auto& c : cases) {
        QString W = q(c.w);
        EXPECT_EQ(TagText(W, q(c.tag)), q(c.result)) << c.name;
        EXPECT_EQ(W, q(c.wAfter)) << c.name;
    }
}

TEST(TagTextUntil, EndsAtTheGivenMarker) {
    QString W = q("<s t=\"NDC9\">913.6</s><s t=\"NDC10\">913.7</s>");
    EXPECT_EQ(TagTextUntil(W, q("<s t=\"NDC10\">"), q("</s>")), q("913.7"));
    EXPECT_EQ(W, q("913.7</s>"));
    QString V = q("a/ndc9/913.6\"/>b");
    EXPECT_EQ(TagTextUntil(V, q("/ndc9/"), q("\"/>")), q("913.6"));
    QString N = q("/ndc9/913.6");
    // The missing end marker gives no value, yet W has already lost the six characters of
    // "/ndc9/".
    EXPECT_EQ(TagTextUntil(N, q("/ndc9/"), q("\"/>")), QString());
    EXPECT_EQ(N, q("913.6"));
    QString M = q("abc");
    EXPECT_EQ(TagTextUntil(M, q("/ndc10/"), q("\"/>")), QString());
    EXPECT_EQ(M, q("abc"));
}

// The first <foaf:name> stands before the marker and is skipped, so X is not mistaken for the
// publisher.
TEST(InnerTagText, DropsTheMarkersFirstCharacterThenCutsInside) {
    QString W = q("<foaf:name>X</foaf:name><dcterms:publisher><foaf:name>岩波</foaf:name>");
    EXPECT_EQ(InnerTagText(W, q("<dcterms:publisher>"), q("<foaf:name>")), q("岩波"));
    EXPECT_EQ(W, q("岩波</foaf:name>"));

    // The marker minus its first character stays in W, so the inner tag may overlap it.
    QString S = q("a <dcterms:creator><d>x</dcterms:creator>");
    EXPECT_EQ(InnerTagText(S, q(" <dcterms:creator>"), q("<dcterms:creator>")), q("<d>x"));

    QString A = q("<x>1</x>");
    EXPECT_EQ(InnerTagText(A, q("<o>"), q("<x>")), QString());
    EXPECT_EQ(A, q("<x>1</x>"));

    // Marker present, inner tag absent: W has still lost the text before the marker.
    QString B = q("zz<o>y");
    EXPECT_EQ(InnerTagText(B, q("<o>"), q("<x>")), QString());
    EXPECT_EQ(B, q("o>y"));
}

// A value runs to the next double quote whatever its type, so the number 12 brings its comma
// along. Keys must be asked for in the order they appear, because earlier ones are cut away.
TEST(JSONText, CutsStringValuesInOrder) {
    QString W = q(R"({"TG251A":"坊っちゃん","TG251F":"夏目漱石 著","n":12,"e":"a\"b"})");
    EXPECT_EQ(JSONText(W, q(R"("TG251A":")")), q("坊っちゃん"));
    EXPECT_EQ(JSONText(W, q(R"("TG251F":")")), q("夏目漱石 著"));
    EXPECT_EQ(JSONText(W, q(R"("TG251A":")")), QString()); // already passed
    EXPECT_EQ(JSONText(W, q(R"("n":)")), q("12,"));
    EXPECT_EQ(JSONText(W, q(R"("e":")")), q("a\\")); // escapes are not decoded
    QString N = q(R"({"k":"open)");
    EXPECT_EQ(JSONText(N, q(R"("k":")")), QString());
    EXPECT_EQ(N, q("open"));
}

TEST(TagText, CuttingDoesNotCopyTheRestOfAnUnsharedText) {
    // Many cuts along one long answer must stay linear: W's start moves, its text is not copied.
    QString W;
    for (int i = 0; i < 1000; ++i)
        W += QStringLiteral("<item>x</item>");
    // Makes W the sole owner of its buffer, the condition under which its start can move without a
    // copy.
    W.detach();
    const QChar* before = W.constData();
    EXPECT_EQ(TagText(W, QStringLiteral("<item>")), QStringLiteral("x"));
    // "<item>" is six characters, so the same buffer now starts six further on. Copying the rest
    // at each cut would move about 7,000 of the 14,000 characters on average, a thousand times
    // over.
    EXPECT_EQ(W.constData(), before + 6);
}

// QString copies share one buffer until one is changed, so cutting W must not reach through to the
// original.
TEST(TagText, ACopyOfTheTextIsLeftAlone) {
    const QString original = q("<x>1</x><x>2</x>");
    QString W = original;
    EXPECT_EQ(TagText(W, q("<x>")), q("1"));
    EXPECT_EQ(original, q("<x>1</x><x>2</x>"));
}

// The cursor and W start from the same text and must agree after each step: first "1</b><a2
// <c>2</c>" remains, then "2</c>".
TEST(TagCursor, MovesAsTheRoutinesShortenW) {
    const QString text = q("<a><b>1</b><a2 <c>2</c>");
    TagCursor c(text);
    QString W = text;
    EXPECT_EQ(c.tagText(u"<b>"), TagText(W, q("<b>")));
    EXPECT_EQ(c.rest(), QStringView(W));
    EXPECT_EQ(c.innerTagText(u"<a2", u"<c>"), InnerTagText(W, q("<a2"), q("<c>")));
    EXPECT_EQ(c.rest(), QStringView(W));
    EXPECT_EQ(c.tagText(u"<zz>"), QString());
    // W was not cut for <zz>, so this holds only if the cursor's failed search left it in place.
    EXPECT_EQ(c.rest(), QStringView(W));
}

} // namespace
