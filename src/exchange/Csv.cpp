#include "exchange/Csv.h"

#include "data/DbError.h"
#include "data/Table.h"
#include "platform/UserInteraction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <charconv>
#include <memory>
#include <unicode/ucnv.h>
#include <vector>

namespace {

// The Windows programs of the family write and read these files in the Japanese code page.
constexpr const char* AnsiCodePage = "windows-31j";
// The most fields a line may have. A longer line is reported like one of the wrong count.
constexpr int MaxFields = 1001;
// Lines are encoded and written in blocks of about this many characters.
constexpr qsizetype WriteBlock = 32 * 1024;

using Icon = UserInteraction::Icon;

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

QString nativeName(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

Converter openAnsi() {
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(AnsiCodePage, &err));
    if (U_FAILURE(err))
        throw DbError(
            QStringLiteral("文字コード %1 を使用できません。(%2)")
                .arg(QString::fromLatin1(AnsiCodePage), QString::fromLatin1(u_errorName(err))));
    // Windows writes "?" for a character the code page lacks; ICU would write 0xFCFC.
    ucnv_setSubstChars(c.get(), "?", 1, &err);
    return c;
}

void appendAnsi(UConverter* c, QStringView text, QByteArray& out) {
    const qsizetype start = out.size();
    out.resize(start + (text.size() + 16) * ucnv_getMaxCharSize(c));
    char* target = out.data() + start;
    const UChar* source = text.utf16();
    const UChar* const sourceEnd = source + text.size();
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(c, &target, out.data() + out.size(), &source, sourceEnd, nullptr, true,
                         &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            const qsizetype used = target - out.data();
            out.resize(out.size() * 2);
            target = out.data() + used;
            continue;
        }
        if (U_FAILURE(err))
            throw DbError(QStringLiteral("文字コードの変換に失敗しました。(%1)")
                              .arg(QString::fromLatin1(u_errorName(err))));
        out.resize(target - out.data());
        return;
    }
}

QString fromAnsi(QByteArrayView bytes) {
    const Converter c = openAnsi();
    QString out;
    out.resize(bytes.size() + 16); // one UTF-16 unit per byte at most, substitutes included
    auto base = [&out] { return reinterpret_cast<UChar*>(out.data()); };
    UChar* target = base();
    const char* source = bytes.data();
    const char* const sourceEnd = source + bytes.size();
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(c.get(), &target, base() + out.size(), &source, sourceEnd, nullptr, true,
                       &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            const qsizetype used = target - base();
            out.resize(out.size() * 2);
            target = base() + used;
            continue;
        }
        if (U_FAILURE(err))
            throw DbError(QStringLiteral("文字コードの変換に失敗しました。(%1)")
                              .arg(QString::fromLatin1(u_errorName(err))));
        out.resize(target - base());
        return out;
    }
}

QString decode(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    // The mark has been taken off; anything after it, a second mark too, is text.
    return QStringDecoder(encoding, QStringConverter::Flag::Stateless |
                                        QStringConverter::Flag::ConvertInitialBom)
        .decode(bytes);
}

// A byte-order mark chooses UTF-8 or UTF-16; without one the file is in the code page.
QString decodeFile(const QByteArray& bytes) {
    const QByteArrayView all(bytes);
    if (all.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, all.sliced(3));
    if (all.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, all.sliced(2));
    if (all.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, all.sliced(2));
    return fromAnsi(all);
}

QString readText(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("ファイル %1 を開けません。%2")
                          .arg(nativeName(fileName), file.errorString()),
                      "EFOpenError");
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DbError(QStringLiteral("ファイル %1 を読み込めません。%2")
                          .arg(nativeName(fileName), file.errorString()),
                      "EReadError");
    return decodeFile(bytes);
}

// Calls `handle` for every line of `text`. CR LF, a lone CR and a lone LF end a line; a break
// at the very end makes no extra line.
template <typename Handler> void forEachLine(QStringView text, Handler&& handle) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype i = start;
        while (i < n && text[i] != u'\r' && text[i] != u'\n')
            ++i;
        handle(text.sliced(start, i - start));
        if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
}

// Splits a line at its commas into `fields` (reused from line to line, only the first
// MaxFields kept) and returns the number of fields. A field that begins with a double quote
// runs to the closing quote, with "" standing for one quote; what follows a closing quote up
// to the next comma belongs to the same field. Commas are then removed from every field.
int splitLine(QStringView line, std::vector<QString>& fields) {
    if (line.isEmpty())
        return 0;
    QString overflow;
    const qsizetype n = line.size();
    qsizetype i = 0;
    int count = 0;
    for (;;) {
        if (count < MaxFields && fields.size() <= size_t(count))
            fields.resize(size_t(count) + 1);
        QString& f = count < MaxFields ? fields[size_t(count)] : overflow;
        f.truncate(0);
        bool quoted = false;
        if (i < n && line[i] == u'"') {
            quoted = true;
            ++i;
            while (i < n) {
                if (line[i] == u'"') {
                    if (i + 1 < n && line[i + 1] == u'"') {
                        f += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                qsizetype j = i;
                while (j < n && line[j] != u'"')
                    ++j;
                f += line.sliced(i, j - i);
                i = j;
            }
        }
        qsizetype j = i;
        while (j < n && line[j] != u',')
            ++j;
        f += line.sliced(i, j - i);
        if (quoted)
            f.remove(u',');
        ++count;
        if (j >= n)
            return count;
        i = j + 1; // past the comma; a comma at the end leaves one empty field to come
    }
}

QString quotedValue(QString value) {
    // A quote inside the value is doubled, so the reader gets the value back as it was.
    value.replace(u'"', QStringLiteral("\"\""));
    return u'"' + value + u'"';
}

void appendNumber(QString& out, qint64 n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out += QLatin1StringView(digits, end - digits);
}

struct WriteFailed : std::exception {
    const char* what() const noexcept override { return "write failed"; }
};

bool writeAll(QSaveFile& file, const QByteArray& bytes) {
    return file.write(bytes) == bytes.size();
}

void writeTable(Table& table, const QString& fileName) {
    // Written beside the target and put in its place only when complete, so a failed export
    // never costs the previous file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw DbError(QStringLiteral("ファイル %1 を作成できません。%2")
                          .arg(nativeName(fileName), file.errorString()),
                      "EFCreateError");
    const Converter ansi = openAnsi();
    const auto writeError = [&] {
        return DbError(QStringLiteral("ファイル %1 に書き込めません。%2")
                           .arg(nativeName(fileName), file.errorString()),
                       "EWriteError");
    };

    const int fieldCount = table.fieldCount();
    std::vector<bool> bare(static_cast<size_t>(fieldCount));
    std::vector<bool> whole(static_cast<size_t>(fieldCount));
    QString header;
    for (int i = 0; i < fieldCount; ++i) {
        const Field& f = table.field(i);
        bare[size_t(i)] = f.isNumeric();
        whole[size_t(i)] = f.isNumeric() && f.dataType() != FieldType::Float &&
                           f.dataType() != FieldType::Currency;
        if (i > 0)
            header += u',';
        header += quotedValue(f.displayLabel());
    }
    header += QStringLiteral("\r\n");
    QByteArray bytes;
    appendAnsi(ansi.get(), header, bytes);
    if (!writeAll(file, bytes))
        throw writeError();

    QString block;
    QString line;
    const auto flush = [&] {
        bytes.truncate(0);
        appendAnsi(ansi.get(), block, bytes);
        block.truncate(0);
        if (!writeAll(file, bytes))
            throw WriteFailed();
    };
    try {
        table.forEachToEnd([&](const std::vector<QVariant>& values) {
            line.truncate(0);
            for (int i = 0; i < fieldCount; ++i) {
                if (i > 0)
                    line += u',';
                const Field& f = table.field(i);
                const QVariant& value = values[size_t(i)];
                const int type = value.typeId();
                // A whole number's text, without the field's generic conversion.
                if (whole[size_t(i)] && (type == QMetaType::Int || type == QMetaType::LongLong))
                    appendNumber(line, value.toLongLong());
                else if (bare[size_t(i)])
                    line += f.textOf(value);
                else
                    line += quotedValue(f.textOf(value));
            }
            block += line;
            block += QStringLiteral("\r\n");
            if (block.size() >= WriteBlock)
                flush();
        });
        flush();
    } catch (const std::exception&) {
        // The line as far as it got, as the user's clue to where the export stopped.
        ui().inform(line);
        file.cancelWriting();
        return;
    }
    if (!file.commit())
        throw writeError();
}

// One import: the lines of the file merged into the open table in cached-update mode.
class Importer {
public:
    Importer(Table& table, int keyColumns) : table_(table), keyColumns_(keyColumns) {
        const int count = table.fieldCount();
        firstFilled_ = count > 0 && table.field(0).dataType() == FieldType::AutoInc ? 1 : 0;
    }

    void run(QStringView text) {
        forEachLine(text, [this](QStringView line) { takeLine(line); });
        if (!problems_.isEmpty())
            ui().inform(QStringLiteral("問題が考えられるところのID番号：") +
                        QStringLiteral("\n\r") + problems_);
    }

private:
    void takeLine(QStringView line) {
        const int n = splitLine(line, parsed_);
        const bool header = first_;
        first_ = false;
        if (header)
            expected_ = n;
        if (n != expected_ || n > MaxFields) {
            if (!countReported_) {
                countReported_ = true;
                ui().inform(QStringLiteral("正常に処理出来ないデータがありました。") +
                            QStringLiteral("\r\nデータの中に改行が含まれることが考えられます。"));
            }
            problems_ += (currentCount_ > 0 ? current_[0] : QString()) + QStringLiteral("   ");
            return;
        }
        std::swap(parsed_, current_);
        currentCount_ = n;
        if (header)
            return;
        store(n);
    }

    void store(int n) {
        bool found = false;
        if (keyColumns_ > 0) {
            QVariantList keys;
            for (int k = 0; k < keyColumns_ && k < n; ++k)
                keys << current_[size_t(k)];
            found = table_.findKey(keys);
        }
        if (found)
            table_.edit();
        else
            table_.append();
        const int count = std::min(table_.fieldCount(), n);
        for (int i = firstFilled_; i < count; ++i) {
            Field& f = table_.field(i);
            if (!f.visible())
                continue;
            try {
                f.setAsString(current_[size_t(i)]);
            } catch (const DbError& e) {
                if (!valueReported_) {
                    valueReported_ = true;
                    ui().inform(e.className() + QStringLiteral("\r\n") + e.message() +
                                    QStringLiteral(
                                        "\r\n処理は継続しますが、読込ファイルを確認してください。"),
                                Icon::Information, QStringLiteral("情報"));
                }
                try {
                    f.clear();
                } catch (const DbError&) {
                    // a field that cannot be set cannot be emptied either; it keeps its value
                }
            }
        }
        table_.post();
    }

    Table& table_;
    int keyColumns_;
    int firstFilled_ = 0;
    bool first_ = true;
    int expected_ = 0;
    bool countReported_ = false;
    bool valueReported_ = false;
    std::vector<QString> parsed_;
    std::vector<QString> current_; // the values of the last line of the right length
    int currentCount_ = 0;
    QString problems_;
};

void undoQuietly(Connection& db, const QString& sql) {
    try {
        db.execute(sql);
    } catch (const DbError&) {
        // the original error is the one to report
    }
}

} // namespace

void TableToCSV(Table& table, const QString& FileName) {
    if (!MayReplaceFile(FileName))
        return;
    table.open();
    try {
        writeTable(table, FileName);
    } catch (...) {
        table.close();
        throw;
    }
    table.close();
}

void CSVToTable(const QString& FileName, Table& table, int KeyColumns) {
    if (KeyColumns < 0 || KeyColumns > 3)
        throw DbError(QStringLiteral("キー列の数 %1 は 0 から 3 の範囲外です。").arg(KeyColumns));
    if (!QFileInfo(FileName).isFile())
        return;
    Connection& db = table.connection();
    // Emptying the table is undone when the import fails, so a failure never leaves it empty.
    const bool emptying = KeyColumns == 0;
    if (emptying)
        db.execute(QStringLiteral("SAVEPOINT csv_import"));
    try {
        if (emptying)
            table.emptyTable();
        table.setCachedUpdates(true);
        table.open();
        Importer(table, KeyColumns).run(readText(FileName));
        table.applyUpdates();
        // Closed before the cache is cleared: an open table would read all its rows again.
        table.close();
        table.commitUpdates();
        table.setCachedUpdates(false);
    } catch (...) {
        // Closing drops the cached changes, so a later use of the table starts clean.
        table.close();
        table.setCachedUpdates(false);
        if (emptying)
            undoQuietly(db, QStringLiteral("ROLLBACK TO csv_import; RELEASE csv_import"));
        throw;
    }
    if (emptying)
        db.execute(QStringLiteral("RELEASE csv_import"));
}

bool MayReplaceFile(const QString& FileName) {
    return !QFileInfo(FileName).isFile() ||
           ui().ask(QStringLiteral("同名のファイルがあります。上書をしてもよいですか？"),
                    Icon::Warning,
                    UserInteraction::Buttons::YesNoCancel) == UserInteraction::Answer::Yes;
}

QString CSVQuoted(const QString& value) {
    return quotedValue(value);
}

QByteArray CSVEncode(QStringView text) {
    QByteArray out;
    appendAnsi(openAnsi().get(), text, out);
    return out;
}
