#pragma once

#include <QString>
#include <QStringView>

// Text routines of the shared unit, used by the catalogue lookups.

// Encodes a text for a URL query or form value: ASCII letters, digits and ! $ ' ( ) * - . @ _
// stay, a space becomes "+", every other character becomes "%XX" per byte of its UTF-8 form.
QString URLEncodeText(const QString& text);

// Every comma replaced by a space; the length stays the same.
QString CommaToSpace(const QString& text);

// Full-width Latin letters, digits, signs and space, and katakana, to their half-width forms;
// hiragana, kanji and everything else unchanged. Works on the whole text, whatever its length.
// Squared compatibility characters are unfolded first (㎝ -> cm, ㌔ -> キロ -> ｷﾛ, ㍻ -> 平成),
// so the rules that look for "cm" and the like see them.
// A voiced katakana becomes two characters (ガ -> ｶﾞ). The prolonged sound mark and the
// Japanese punctuation ー。「」、・ take their half-width forms ｰ｡｢｣､･; the full-width yen sign
// becomes U+00A5, never a backslash. Katakana without a half-width form (ヰヱヵヶヸヹ) stay,
// and so do the quotation marks ‘’“”.
QString ToHalfWidth(const QString& text);

// The text cut to at most `width` UTF-16 units, one fewer where the cut would end on the first
// half of a surrogate pair: what fits into a text column of that declared width.
QString CutToWidth(const QString& text, qsizetype width);
// Only the ASCII digits of `text`, and its full stops when `keepPoints`.
QString AsciiDigits(const QString& text, bool keepPoints);
// The first character, a surrogate pair kept whole; empty for an empty text.
QString FirstCharacter(const QString& text);
// A text for one line of a message: runs of white space (line breaks included) become one
// space, and a text longer than `maxLength` UTF-16 units is cut to fewer and ends with "…";
// a character outside the Basic Multilingual Plane is never split.
QString OneLineText(const QString& text, qsizetype maxLength);

// The text of an XML element as it reads: the five named entities (&amp; &lt; &gt; &quot;
// &apos;) and character references (&#38; &#x26;) replaced by their characters in one pass;
// anything else, a reference to no character included, stays as it stands.
QString XmlUnescaped(const QString& text);

// Cuts the text of the element that starts with `startTag` out of W. Without the tag: empty
// result, W unchanged. Otherwise W loses everything up to and including the tag's first
// occurrence, and the result runs up to the first end tag ("</" + startTag without its first
// character), empty when there is none. W keeps the end tag and what follows.
QString TagText(QString& W, const QString& startTag);
// As TagText, but the result ends before the first `endMarker`.
QString TagTextUntil(QString& W, const QString& startMarker, const QString& endMarker);
// Without `outerMarker`: empty, W unchanged. Otherwise W loses everything before the marker's
// first occurrence together with the marker's first character, then TagText(W, innerStartTag).
QString InnerTagText(QString& W, const QString& outerMarker, const QString& innerStartTag);

// Cuts a value out of JSON text W, given the key pattern (quoted key, colon and, for a string
// value, the opening quote). Without the pattern: empty, W unchanged. Otherwise W loses
// everything up to and including the pattern's first occurrence, and the result runs up to
// the next double quote (empty when there is none). Escapes are not decoded.
QString JSONText(QString& W, const QString& pattern);

// The same cuts on a read position instead of a shortened copy: each cut moves the position
// exactly as the routines above shorten W, so rest() is what W would hold. Several cuts on
// "a fresh copy" of a long answer then cost no copy of the answer. The text must outlive the
// cursor.
class TagCursor {
public:
    explicit TagCursor(QStringView text) : text_(text) {}

    QString tagText(QStringView startTag);
    QString tagTextUntil(QStringView startMarker, QStringView endMarker);
    QString innerTagText(QStringView outerMarker, QStringView innerStartTag);
    QString jsonText(QStringView pattern);

    QStringView rest() const { return text_.mid(pos_); }
    qsizetype position() const { return pos_; }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};
