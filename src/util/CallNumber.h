#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The order books stand in on the shelves, from their call numbers ("913-ナ-2": head, author
// mark, volume). The head is a class number compared as a decimal number (913 < 913.6 < 914), or
// a word such as 絵本 or 洋書; word heads stand after every numbered class, those named in
// `wordHeads` first in that order, any other after them. The author mark goes in the order of a
// Japanese index: hiragana and katakana alike, small and voiced kana beside their plain kana,
// Latin letters after the kana. The volume counts as a number (2 < 10), 上/中/下 and 前/後 as
// 1, 2, 3. An empty part comes before any other. What librarians type by hand reads the same:
// "913.6-ナ-2", "913/ナ/2", "913 ナ 2", full-width digits and letters, half-width katakana,
// spaces around the parts.
class CallNumberOrder {
public:
    static QStringList defaultWordHeads();
    explicit CallNumberOrder(QStringList wordHeads = defaultWordHeads());
    // From a stored setting: the word heads separated by commas (ASCII or Japanese).
    static CallNumberOrder fromSetting(const QString& value);

    // A sort key: call numbers compare as their keys compare byte by byte, so a list sorts once
    // by key instead of parsing in every comparison. Equal keys stand side by side.
    QByteArray key(QStringView callNumber) const;
    // The same into `key`, whose memory is reused: for many call numbers in a row. With
    // `shelfClass`, the main class of a numbered head (none for a word head), from the same
    // reading of the call number.
    void key(QStringView callNumber, QByteArray& key,
             std::optional<qint64>* shelfClass = nullptr) const;
    bool less(QStringView a, QStringView b) const { return key(a) < key(b); }

    // The shelf a call number belongs to: the main class (the hundreds of the class number) or
    // the word head; empty for an empty head. Scanning on from one shelf to another starts
    // a new run of the shelves.
    static QString shelf(QStringView callNumber);

    struct Parts {
        QString head, mark, volume;
        QStringList rest; // parts beyond the volume, kept in order
    };
    // The parts of a call number as typed, after folding full-width forms.
    static Parts split(QStringView callNumber);

    const QStringList& wordHeads() const { return wordHeads_; }

private:
    QStringList wordHeads_;
};
