#include "util/CallNumber.h"

#include <QChar>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Key bytes. Every weight byte is 3 or more, so the markers below sort before any content:
// a part that ends sorts before a longer one, and the second level before more characters.
constexpr char PartEnd = 0x01;
constexpr char LevelMark = 0x02;
constexpr char TrailingText = 0x03;
constexpr char NumberRun = 0x04;
constexpr char ListedWord = 0x05;
constexpr char TextRun = 0x05;
constexpr char OtherWord = 0x06;
constexpr int WeightBase = 253;
constexpr int WeightOffset = 3;

// Primary weights of the kinds of characters, in the order they stand.
constexpr int DigitWeight = 0x100;
constexpr int KanaWeight = 0x1000;
constexpr int LatinWeight = 0x2000;
constexpr int OtherWeight = 0x10000;

// Keys are made in a buffer of their own: most fit without reaching the heap.
using KeyBytes = QVarLengthArray<char, 128>;

inline void appendWeight(KeyBytes& key, int w) {
    key += char(w / (WeightBase * WeightBase) % WeightBase + WeightOffset);
    key += char(w / WeightBase % WeightBase + WeightOffset);
    key += char(w % WeightBase + WeightOffset);
}

struct Weight {
    int primary = 0; // 0: ignored
    int secondary = 1;
};

// Katakana U+30A0..U+30FF: the plain kana each stands beside, and where beside it: small
// kana first, then plain, voiced and semi-voiced.
struct KanaFold {
    std::array<char16_t, 0x60> base{};
    std::array<quint8, 0x60> level{};

    KanaFold() {
        for (char16_t c = 0x30A1; c <= 0x30FA; ++c) {
            char16_t b = c;
            quint8 l = 1;
            const QString d = QChar::decomposition(c);
            if (d.size() == 2 && (d[1] == u'\u3099' || d[1] == u'\u309A')) {
                b = d[0].unicode();
                l = d[1] == u'\u3099' ? 2 : 3;
            }
            base[c - 0x30A0] = b;
            level[c - 0x30A0] = l;
        }
        for (const auto& [small, plain] : {std::pair{u'ァ', u'ア'},
                                           {u'ィ', u'イ'},
                                           {u'ゥ', u'ウ'},
                                           {u'ェ', u'エ'},
                                           {u'ォ', u'オ'},
                                           {u'ッ', u'ツ'},
                                           {u'ャ', u'ヤ'},
                                           {u'ュ', u'ユ'},
                                           {u'ョ', u'ヨ'},
                                           {u'ヮ', u'ワ'},
                                           {u'ヵ', u'カ'},
                                           {u'ヶ', u'ケ'}}) {
            base[small - 0x30A0] = plain;
            level[small - 0x30A0] = 0;
        }
        // ヰ and ヱ are read イ and エ in today's indexes, voiced or not.
        for (char16_t c = 0x30A1; c <= 0x30FA; ++c) {
            if (base[c - 0x30A0] == u'ヰ')
                base[c - 0x30A0] = u'イ';
            else if (base[c - 0x30A0] == u'ヱ')
                base[c - 0x30A0] = u'エ';
        }
        base[u'ー' - 0x30A0] = u'ー';
        level[u'ー' - 0x30A0] = 1;
    }
};

const KanaFold& kanaFold() {
    static const KanaFold fold;
    return fold;
}

Weight weightOf(char32_t c) {
    if (c >= '0' && c <= '9')
        return {DigitWeight + int(c - '0'), 1};
    if (c >= 'a' && c <= 'z')
        return {LatinWeight + int(c - 'a'), 1};
    if (c >= 'A' && c <= 'Z')
        return {LatinWeight + int(c - 'A'), 1};
    if (c >= 0x3041 && c <= 0x3096)
        c += 0x60; // hiragana as katakana
    if (c >= 0x30A1 && c <= 0x30FC && c != 0x30FB) {
        const KanaFold& f = kanaFold();
        return {KanaWeight + int(f.base[c - 0x30A0] - 0x30A0), f.level[c - 0x30A0]};
    }
    if (c <= ' ' || c == 0x30FB || c == 0x3000)
        return {}; // spaces and the middle dot
    return {OtherWeight + int(c), 1};
}

using SecondLevel = QVarLengthArray<char, 32>;

// The first level of the text: the kana and letters; which of them goes to `second`.
void appendFirstLevel(KeyBytes& key, QStringView text, SecondLevel& second) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const Weight w = weightOf(c);
        if (w.primary == 0)
            continue;
        appendWeight(key, w.primary);
        second.append(char(w.secondary + WeightOffset));
    }
}

// The text at its first level, then at its second.
void appendText(KeyBytes& key, QStringView text) {
    SecondLevel second;
    appendFirstLevel(key, text, second);
    key += LevelMark;
    key.append(second.constData(), second.size());
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Digits without leading zeros: their count, then the digits.
void appendWhole(KeyBytes& key, QStringView digits) {
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    if (digits == u"0")
        digits = {};
    appendWeight(key, int(digits.size()));
    for (const QChar c : digits)
        key += char(c.unicode());
}

// Digit runs compare as numbers, the text between them as text.
void appendNatural(KeyBytes& key, QStringView text) {
    if (text.size() == 1) {
        switch (text[0].unicode()) {
        case u'上':
        case u'前':
            text = u"1";
            break;
        case u'中':
        case u'後':
            text = u"2";
            break;
        case u'下':
            text = u"3";
            break;
        default:
            break;
        }
    }
    SecondLevel second;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = i;
        if (isDigit(text[i])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            key += NumberRun;
            appendWhole(key, text.mid(i, j - i));
        } else {
            while (j < text.size() && !isDigit(text[j]))
                ++j;
            key += TextRun;
            appendFirstLevel(key, text.mid(i, j - i), second);
        }
        i = j;
    }
    key += LevelMark;
    key.append(second.constData(), second.size());
}

// Characters folded the way a librarian means them: full-width digits and letters, half-width
// katakana and odd spaces to their usual forms. Most call numbers need no folding at all.
QStringView folded(QStringView text, QString& storage) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 0x20 && u < 0x7F) || (u > 0x3000 && u < 0x3099) ||
                           (u > 0x309C && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF);
        if (!plain) {
            storage = text.toString().normalized(QString::NormalizationForm_KC);
            return storage;
        }
    }
    return text;
}

QString folded(QStringView text) {
    QString storage;
    return folded(text, storage).toString();
}

// QChar::isSpace, answered at once for the characters call numbers are made of.
inline bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == ' ' || (u >= '\t' && u <= '\r');
    if (u > 0x3000 && u < 0xD800)
        return false; // kana and kanji
    return c.isSpace();
}

QStringView trimmed(QStringView text) {
    qsizetype first = 0, last = text.size();
    while (first < last && isSpace(text[first]))
        ++first;
    while (last > first && isSpace(text[last - 1]))
        --last;
    return text.sliced(first, last - first);
}

bool isSeparator(QChar c) {
    return c == u'-' || c == u'/';
}

// Dashes typed in place of "-": with a Japanese input method the minus key gives ー.
bool isDashLike(QChar c) {
    switch (c.unicode()) {
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
    case 0x30FC:
        return true;
    default:
        return false;
    }
}

using Tokens = QVarLengthArray<QStringView, 4>;

// The parts of a folded call number: split at "-" or "/", else at dashes, else at spaces.
Tokens tokens(QStringView text) {
    text = trimmed(text);
    const bool plainSeparators = std::any_of(text.begin(), text.end(), isSeparator);
    const bool dashes = !plainSeparators && std::any_of(text.begin(), text.end(), isDashLike);
    Tokens out;
    if (text.isEmpty())
        return out;
    qsizetype start = 0;
    if (!plainSeparators && !dashes) {
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || isSpace(text[i])) {
                if (i > start)
                    out.append(text.mid(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (plainSeparators ? isSeparator(text[i]) : isDashLike(text[i]))) {
            out.append(trimmed(text.mid(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

struct PartViews {
    QStringView head, mark, volume;
    QVarLengthArray<QStringView, 2> rest;
};

PartViews partViews(QStringView folded) {
    const Tokens t = tokens(folded);
    PartViews p;
    if (t.size() > 0)
        p.head = t[0];
    if (t.size() > 1)
        p.mark = t[1];
    if (t.size() > 2)
        p.volume = t[2];
    for (qsizetype i = 3; i < t.size(); ++i)
        p.rest.append(t[i]);
    return p;
}

// The main class of a numbered head (the hundreds of its whole part); none for another head.
std::optional<qint64> mainClass(QStringView head) {
    if (head.isEmpty() || (!isDigit(head[0]) && head[0] != u'.'))
        return std::nullopt;
    qsizetype i = 0;
    qint64 whole = 0;
    for (; i < head.size() && isDigit(head[i]); ++i)
        if (i < 15) // as many digits as a whole number takes for certain
            whole = whole * 10 + (head[i].unicode() - u'0');
    return whole / 100;
}

} // namespace

QStringList CallNumberOrder::defaultWordHeads() {
    return {QStringLiteral("絵本"), QStringLiteral("洋書")};
}

CallNumberOrder::CallNumberOrder(QStringList wordHeads) : wordHeads_(std::move(wordHeads)) {
    for (QString& w : wordHeads_)
        w = folded(w).simplified();
    wordHeads_.removeAll(QString());
}

CallNumberOrder CallNumberOrder::fromSetting(const QString& value) {
    QString v = value;
    v.replace(u'、', u',').replace(u'，', u',');
    return CallNumberOrder(v.split(u',', Qt::SkipEmptyParts));
}

CallNumberOrder::Parts CallNumberOrder::split(QStringView callNumber) {
    QString storage;
    const PartViews v = partViews(folded(callNumber, storage));
    Parts p{v.head.toString(), v.mark.toString(), v.volume.toString(), {}};
    for (const QStringView r : v.rest)
        p.rest << r.toString();
    return p;
}

QByteArray CallNumberOrder::key(QStringView callNumber) const {
    QByteArray k;
    k.reserve(64);
    key(callNumber, k);
    return k;
}

void CallNumberOrder::key(QStringView callNumber, QByteArray& made,
                          std::optional<qint64>* shelfClass) const {
    QString storage;
    const PartViews p = partViews(folded(callNumber, storage));
    if (shelfClass)
        *shelfClass = mainClass(p.head);
    KeyBytes key;
    const QStringView head = p.head;
    if (!head.isEmpty() &&
        (isDigit(head[0]) || (head[0] == u'.' && head.size() > 1 && isDigit(head[1])))) {
        qsizetype i = 0;
        while (i < head.size() && isDigit(head[i]))
            ++i;
        key += NumberRun;
        appendWhole(key, head.left(i));
        if (i < head.size() && head[i] == u'.') {
            qsizetype j = i + 1;
            while (j < head.size() && isDigit(head[j]))
                ++j;
            QStringView fraction = head.mid(i + 1, j - i - 1);
            while (!fraction.isEmpty() && fraction.back() == u'0')
                fraction.chop(1);
            for (const QChar c : fraction)
                key += char(c.unicode());
            i = j;
        }
        if (i < head.size()) {
            key += TrailingText;
            appendText(key, head.mid(i));
        }
    } else if (!head.isEmpty()) {
        const qsizetype listed = wordHeads_.indexOf(head);
        if (listed >= 0) {
            key += ListedWord;
            appendWeight(key, int(listed));
        } else {
            key += OtherWord;
            appendText(key, head);
        }
    }
    key += PartEnd;
    if (!p.mark.isEmpty())
        appendText(key, p.mark);
    key += PartEnd;
    if (!p.volume.isEmpty())
        appendNatural(key, p.volume);
    key += PartEnd;
    for (const QStringView more : p.rest) {
        if (!more.isEmpty())
            appendNatural(key, more);
        key += PartEnd;
    }
    made.resize(key.size());
    std::memcpy(made.data(), key.constData(), size_t(key.size()));
}

QString CallNumberOrder::shelf(QStringView callNumber) {
    QString storage;
    const QStringView head = partViews(folded(callNumber, storage)).head;
    if (const auto c = mainClass(head))
        return QString::number(*c);
    return head.toString();
}
