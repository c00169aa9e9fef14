#include "data/Csv.h"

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
#include <string>
#include <unicode/ucnv.h>
#include <vector>

namespace {

// The Windows programs of the family write and read these files in the Japanese code page.
constexpr const char* AnsiCodePage = "windows-31j";
// The most fields a line may have. A longer line is reported like one of the wrong count.
constexpr int MaxFields = 1001;
// Lines are written in blocks of about this many bytes.
constexpr size_t WriteBlock = 64 * 1024;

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

// Code units that the code page stores as the same single byte. The converter maps three ASCII
// control characters elsewhere (0x1A, 0x1C and 0x7F trade places); they go through it, so the
// bytes stay exactly what the converter writes.
bool sameInCodePage(char16_t u) {
    return u < 0x80 && u != 0x1A && u != 0x1C && u != 0x7F;
}

// Bytes as they go to the file. A plain string: appending a few bytes at a time, as a line of
// numbers does, stays cheap.
using Bytes = std::string;

void appendConverted(UConverter* c, QStringView text, Bytes& out) {
    const size_t start = out.size();
    out.resize(start + size_t(text.size() + 16) * size_t(ucnv_getMaxCharSize(c)));
    char* target = out.data() + start;
    const UChar* source = text.utf16();
    const UChar* const sourceEnd = source + text.size();
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(c, &target, out.data() + out.size(), &source, sourceEnd, nullptr, true,
                         &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            const size_t used = size_t(target - out.data());
            out.resize(out.size() * 2);
            target = out.data() + used;
            continue;
        }
        if (U_FAILURE(err))
            throw DbError(QStringLiteral("文字コードの変換に失敗しました。(%1)")
                              .arg(QString::fromLatin1(u_errorName(err))));
        out.resize(size_t(target - out.data()));
        return;
    }
}

// Appends `text` in the code page. Runs of plain ASCII, nearly all of a list, are copied as
// they stand; only the rest is handed to the converter, which is stateless for this code page
// and never sees half of a surrogate pair, since neither half is ASCII.
void appendAnsi(UConverter* c, QStringView text, Bytes& out) {
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p != end) {
        const char16_t* runEnd = p;
        while (runEnd != end && sameInCodePage(*runEnd))
            ++runEnd;
        for (; p != runEnd; ++p)
            out += char(*p); // below 0x80
        while (runEnd != end && !sameInCodePage(*runEnd))
            ++runEnd;
        if (runEnd != p) {
            appendConverted(c, QStringView(p, runEnd), out);
            p = runEnd;
        }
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

void appendNumber(Bytes& out, qint64 n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end - digits);
}

// How a field's values are written.
enum class Form {
    Whole,  // a whole number: its digits, without the field's generic conversion
    Bare,   // other numbers: the field's text as it stands
    Quoted, // everything else: the field's text in double quotes
};

Form formOf(const Field& f) {
    if (!f.isNumeric())
        return Form::Quoted;
    return f.dataType() == FieldType::Float || f.dataType() == FieldType::Currency ? Form::Bare
                                                                                   : Form::Whole;
}

struct WriteFailed : std::exception {
    const char* what() const noexcept override { return "write failed"; }
};

// A short write (the disk filling up) is retried with the rest, so that the failure comes back
// with the system's reason.
bool writeAll(QSaveFile& file, const Bytes& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.data() + done, qint64(bytes.size() - done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A failed export must not pass for a written file: it says so, and what became of the file
// that was there before.
QString notWritten(const QString& fileName, bool replacing, const QString& reason) {
    QString text =
        QStringLiteral("ファイル %1 は書き込まれませんでした。").arg(nativeName(fileName));
    if (replacing)
        text += QStringLiteral("\r\n以前のファイルは変更されていません。");
    return text + QStringLiteral("\r\n理由：") + reason;
}

void writeTable(Table& table, const QString& fileName) {
    // Written beside the target and put in its place only when complete, so a failed export
    // never costs the previous file.
    const bool replacing = QFileInfo(fileName).isFile();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw DbError(notWritten(fileName, replacing, file.errorString()), "EFCreateError");
    const Converter ansi = openAnsi();
    const auto writeError = [&] {
        return DbError(notWritten(fileName, replacing, file.errorString()), "EWriteError");
    };

    const int fieldCount = table.fieldCount();
    std::vector<Form> forms;
    QString header;
    for (int i = 0; i < fieldCount; ++i) {
        const Field& f = table.field(i);
        forms.push_back(formOf(f));
        if (i > 0)
            header += u',';
        header += quotedValue(f.displayLabel());
    }
    header += QStringLiteral("\r\n");
    Bytes block;
    appendAnsi(ansi.get(), header, block);
    if (!writeAll(file, block))
        throw writeError();

    // Lines are assembled in the code page straight into the block that is written next;
    // lineStart is where the line being assembled (or, once complete, the last one) begins.
    block.clear();
    block.reserve(WriteBlock + 1024);
    size_t lineStart = 0;
    const auto flush = [&] {
        if (!writeAll(file, block))
            throw WriteFailed();
        block.clear();
        lineStart = 0;
    };
    try {
        table.forEachToEnd([&](const std::vector<QVariant>& values) {
            if (block.size() >= WriteBlock)
                flush();
            lineStart = block.size();
            for (int i = 0; i < fieldCount; ++i) {
                if (i > 0)
                    block += ',';
                const QVariant& value = values[size_t(i)];
                const Form form = forms[size_t(i)];
                const int type = value.typeId();
                if (form == Form::Whole && type == QMetaType::Int)
                    appendNumber(block, qvariant_cast<int>(value));
                else if (form == Form::Whole && type == QMetaType::LongLong)
                    appendNumber(block, qvariant_cast<qlonglong>(value));
                else if (form == Form::Quoted)
                    appendAnsi(ansi.get(), quotedValue(table.field(i).textOf(value)), block);
                else
                    appendAnsi(ansi.get(), table.field(i).textOf(value), block);
            }
            block += "\r\n";
        });
        flush();
    } catch (const std::exception& e) {
        const auto* dbError = dynamic_cast<const DbError*>(&e);
        const QString reason = dbError                                ? dbError->message()
                               : file.error() != QFileDevice::NoError ? file.errorString()
                                                                      : QString::fromUtf8(e.what());
        QByteArrayView assembled = QByteArrayView(block).sliced(qsizetype(lineStart));
        if (assembled.endsWith("\r\n"))
            assembled.chop(2);
        const QString line = fromAnsi(assembled);
        file.cancelWriting();
        // The line as far as it got, as the user's clue to where the export stopped.
        ui().inform(notWritten(fileName, replacing, reason) + QStringLiteral("\r\n中断した行：") +
                        line,
                    Icon::Error);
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
           ui().askDestructive(QStringLiteral("同名のファイルがあります。上書をしてもよいですか？"),
                               UserInteraction::Buttons::YesNoCancel) ==
               UserInteraction::Answer::Yes;
}

QString CSVQuoted(const QString& value) {
    return quotedValue(value);
}

QString CSVQuotedText(const QString& value) {
    static constexpr char16_t FormulaStarts[] = u"=+-@\t\r";
    if (!value.isEmpty() && QStringView(FormulaStarts).contains(value.front()))
        return quotedValue(u'\'' + value);
    return quotedValue(value);
}

QByteArray CSVEncode(QStringView text) {
    Bytes out;
    appendAnsi(openAnsi().get(), text, out);
    return QByteArray(out.data(), qsizetype(out.size()));
}
