/*
 * Lets the user choose between this PC's files and a shared server, tries the server on a worker
 * thread and stores the choice. A test or a publishing takes the typed fields into tested_, runs
 * through runInBackground() and comes back to finishTest() on the window's thread, which may ask a
 * question and start a further run. A non-null worker_ marks a run in progress and keeps a second
 * click from starting another. SaveClick() works apart from this: it reads the fields afresh and
 * compares them with passed_ to decide whether to ask first.
 */
#include "gui/TSetup.h"

#include "check/LibraryFile.h"
#include "check/LibraryPublisher.h"
#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/ServerCertificate.h"
#include "data/TDM.h"
#include "gui/Guard.h"
#include "platform/OffThread.h"
#include "platform/UserInteraction.h"
#include "platform/WinPath.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

namespace {

QLineEdit* edit(QWidget* parent, const char* name, const QString& accessible) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(accessible);
    // The limit holds for typed, pasted and set text alike: QLineEdit cuts what goes beyond it.
    e->setMaxLength(100); // head's text fields hold 100 characters
    e->setMinimumWidth(260);
    return e;
}

} // namespace

// The order matters: the widgets are built, then filled from the stored place, and the signals are
// connected last, so filling the form sets off no handler.
TSetup::TSetup(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(QStringLiteral("Setup"));
    setWindowTitle(QStringLiteral("データの場所の設定"));

    FilesButton = new QRadioButton(
        QStringLiteral("このPCのファイル（点検リスト chkData.db3、図書データ Varov/VelNdata.db3）"),
        this);
    FilesButton->setObjectName(QStringLiteral("FilesButton"));
    ServerButton =
        new QRadioButton(QStringLiteral("サーバー（複数のPCで1つの点検リストを共有する）"), this);
    ServerButton->setObjectName(QStringLiteral("ServerButton"));
    // The group is exclusive, so checking one button unchecks the other.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(FilesButton);
    kinds->addButton(ServerButton);

    HostEdit = edit(this, "HostEdit", QStringLiteral("サーバー名"));
    PortEdit = edit(this, "PortEdit", QStringLiteral("ポートNo"));
    // A placeholder is a hint and not text: PortEdit->text() stays empty while it shows.
    PortEdit->setPlaceholderText(QString::number(ServerSetup::DefaultPort));
    UserEdit = edit(this, "UserEdit", QStringLiteral("ユーザーID"));
    PasswordEdit = edit(this, "PasswordEdit", QStringLiteral("パスワード"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    DatabaseEdit = edit(this, "DatabaseEdit", QStringLiteral("データベース名"));

    ResultLabel = new QLabel(this);
    ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
    ResultLabel->setWordWrap(true);
    // Plain text, because the results carry messages from outside; QLabel's automatic format would
    // draw anything that looks like markup as rich text.
    ResultLabel->setTextFormat(Qt::PlainText);
    ResultLabel->setMinimumHeight(64);
    ResultLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    TestButton = new QPushButton(QStringLiteral("接続テスト"), this);
    TestButton->setObjectName(QStringLiteral("TestButton"));
    // In a QDialog push buttons are auto-default unless told otherwise, and Enter in an edit field
    // would then click one. Each button here turns that off.
    TestButton->setAutoDefault(false);
    SaveButton = new QPushButton(QStringLiteral("保存"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setAutoDefault(false);
    PublishButton = new QPushButton(QStringLiteral("図書データをサーバーへ"), this);
    PublishButton->setObjectName(QStringLiteral("PublishButton"));
    PublishButton->setAutoDefault(false);
    CloseButton = new QPushButton(QStringLiteral("閉じる"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setAutoDefault(false);

    // The library's file of this PC, which the check reads on this PC's files and which
    // 「図書データをサーバーへ」 sends: picked with the open dialog, copied in at 「保存」.
    LibraryLabel = new QLabel(this);
    LibraryLabel->setObjectName(QStringLiteral("LibraryLabel"));
    LibraryLabel->setWordWrap(true);
    LibraryLabel->setTextFormat(Qt::PlainText);
    LibraryButton = new QPushButton(QStringLiteral("図書データを選ぶ…"), this);
    LibraryButton->setObjectName(QStringLiteral("LibraryButton"));
    LibraryButton->setAutoDefault(false);
    showLibrary();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("サーバー名（例 192.168.1.10）"), HostEdit);
    form->addRow(QStringLiteral("ポートNo（例 3306）"), PortEdit);
    form->addRow(QStringLiteral("ユーザーID"), UserEdit);
    form->addRow(QStringLiteral("パスワード"), PasswordEdit);
    form->addRow(QStringLiteral("データベース名"), DatabaseEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(TestButton);
    buttons->addWidget(PublishButton);
    buttons->addStretch();
    buttons->addWidget(SaveButton);
    buttons->addWidget(CloseButton);
    auto* library = new QHBoxLayout;
    auto* libraryCaption = new QLabel(QStringLiteral("図書データの場所："), this);
    library->addWidget(libraryCaption);
    library->addWidget(LibraryLabel, 1);
    library->addWidget(LibraryButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(library);
    layout->addWidget(FilesButton);
    layout->addWidget(ServerButton);
    layout->addLayout(form);
    layout->addWidget(ResultLabel);
    layout->addLayout(buttons);

    // What is stored now; a settings file without head reads as this PC's files.
    ServerSetup::Place place;
    // place is declared outside the guarded call, so the form below can still be filled from its
    // defaults if reading does not get as far as assigning it.
    guarded([&] { place = ServerSetup::read(dm_.FDConnectionHM); });
    (place.kind == ServerSetup::ServerKind ? ServerButton : FilesButton)->setChecked(true);
    HostEdit->setText(place.server.hostName);
    // A port of 0 means none is stored; the field is left empty so that the placeholder shows.
    PortEdit->setText(place.server.port > 0 ? QString::number(place.server.port) : QString());
    UserEdit->setText(place.server.userName);
    PasswordEdit->setText(place.server.password);
    DatabaseEdit->setText(place.server.databaseName);
    // Called by hand, since toggled is not connected yet and the fields must match the button
    // checked above.
    kindChanged();

    // One connection is enough: in an exclusive pair, choosing FilesButton toggles ServerButton
    // too.
    connect(ServerButton, &QRadioButton::toggled, this, [this] { kindChanged(); });
    connect(TestButton, &QPushButton::clicked, this, [this] { guarded([this] { TestClick(); }); });
    connect(LibraryButton, &QPushButton::clicked, this,
            [this] { guarded([this] { LibraryClick(); }); });
    connect(PublishButton, &QPushButton::clicked, this,
            [this] { guarded([this] { PublishClick(); }); });
    connect(SaveButton, &QPushButton::clicked, this, [this] {
        // Stays false unless SaveClick() returns true, so a save that is refused or breaks off
        // leaves the dialog open with what was typed.
        bool saved = false;
        guarded([&] { saved = SaveClick(); });
        if (saved)
            accept();
    });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

TSetup::~TSetup() {
    // The test is bounded by its timeouts; its result has nowhere to go any more.
    if (worker_) {
        // wait() handles no events, so the queued finished handler cannot run meanwhile and delete
        // the worker a second time.
        worker_->wait();
        delete worker_;
    }
}

// Brings the server controls in line with the chosen button and with worker_. It must be called
// after each change of either, and before a text is put in ResultLabel, because it clears that
// label.
void TSetup::kindChanged() {
    const bool server = ServerButton->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(HostEdit), static_cast<QWidget*>(PortEdit),
                       static_cast<QWidget*>(UserEdit), static_cast<QWidget*>(PasswordEdit),
                       static_cast<QWidget*>(DatabaseEdit), static_cast<QWidget*>(TestButton),
                       static_cast<QWidget*>(PublishButton)})
        w->setEnabled(server && !testing());
    ResultLabel->clear();
}

// The red style stays on the label until runInBackground() or finishTest() sets another.
void TSetup::showProblem(const QString& text) {
    ResultLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
    ResultLabel->setText(text);
}

// Fills whatever `out` it is given, so takeTyped() can write to tested_ while SaveClick() checks
// into a local value and leaves the record of the last test alone.
QString TSetup::parseTyped(ServerSetup::Settings& out) const {
    return ServerSetup::parse({HostEdit->text(), PortEdit->text(), UserEdit->text(),
                               PasswordEdit->text(), DatabaseEdit->text()},
                              out);
}

bool TSetup::takeTyped() {
    // Refusing during a run also protects tested_: finishTest() copies it to passed_, so it must
    // still hold the settings the worker was started with.
    if (testing() || !ServerButton->isChecked())
        return false;
    const QString problem = parseTyped(tested_);
    if (!problem.isEmpty())
        showProblem(problem);
    return problem.isEmpty();
}

QString TSetup::libraryFile() const {
    return LibraryFile::path(dm_.dataFolder());
}

void TSetup::showLibrary() {
    // A picked file is shown with the note that saving will copy it; without one, the label
    // describes the file already in the data folder. The separators are changed for display only.
    LibraryLabel->setText(chosenLibrary_.isEmpty()
                              ? LibraryFile::describe(dm_.dataFolder(), dm_.settings())
                              : QStringLiteral("%1（「保存」で写します）")
                                    .arg(QDir::toNativeSeparators(chosenLibrary_)));
}

void TSetup::LibraryClick() {
    const QString chosen = ui().chooseOpenFile(LibraryFile::dialog());
    // Cancelling the open dialog keeps an earlier pick.
    if (chosen.isEmpty())
        return;
    // Only the path is noted here; the file itself is not touched until SaveClick().
    chosenLibrary_ = chosen;
    showLibrary();
}

void TSetup::TestClick() {
    if (!takeTyped())
        return;
    // A plain test may end in the offer to send the library; PublishClick() turns this off for its
    // own run.
    offerPublish_ = true;
    lastClick_ = &TSetup::TestClick;
    // The settings are copied and tlsFor() is evaluated here, on the window's thread, so the
    // worker touches neither the widgets nor dm_.
    runInBackground([s = tested_, tls = ServerSetup::tlsFor(dm_.settings(), tested_)] {
        return ServerSetup::probe(s, tls);
    });
}

void TSetup::PublishClick() {
    if (!takeTyped())
        return;
    // This is the file in the data folder. One picked in LibraryClick() is not sent until 「保存」 has
    // copied it there.
    const QString file = libraryFile();
    if (!QFileInfo(file).isFile()) {
        showProblem(QStringLiteral("このPCには図書データベース（Varov/VelNdata.db3）がありません。"
                                   "図書データを持つPCから送ってください。"));
        return;
    }
    // Used by two threads at once, hence the atomics: the worker writes done and total, the window
    // writes cancel. The lambdas share ownership, so it lives as long as the last of them.
    struct Shared {
        std::atomic<qint64> done{0}, total{0};
        std::atomic<bool> cancel{false};
    };
    auto shared = std::make_shared<Shared>();
    auto* progress = new QProgressDialog(QStringLiteral("図書データをサーバーへ送っています…"),
                                         QStringLiteral("キャンセル"), 0, 1000, this);
    progress->setObjectName(QStringLiteral("PublishProgress"));
    progress->setWindowTitle(QStringLiteral("図書データをサーバーへ"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // Without these two the dialog would reset and hide itself on reaching 1000, while the worker
    // is still probing the server.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [shared] { shared->cancel = true; });
    auto* poll = new QTimer(progress);
    connect(poll, &QTimer::timeout, progress, [progress, shared] {
        const qint64 total = shared->total;
        // total is 0 until the publisher first reports, and dividing by it must wait until then.
        // The bar has 1000 steps: 150 done of 600 gives 150 * 1000 / 600 = 250. The product is
        // taken in 64 bits, before the cast to int.
        if (total > 0)
            progress->setValue(int(shared->done * 1000 / total));
    });
    poll->start(100);
    // Every run ends in testFinished, also a cancelled or failed one, so the dialog goes each time
    // and takes its child timer with it.
    connect(this, &TSetup::testFinished, progress, &QObject::deleteLater);
    // If the probe after sending still reports a missing library, offering to send it again would
    // go round in a circle.
    offerPublish_ = false;
    lastClick_ = &TSetup::PublishClick;
    runInBackground([s = tested_, tls = ServerSetup::tlsFor(dm_.settings(), tested_), file,
                     shared]() -> ServerSetup::Result {
        // Both connections are created, used and destroyed inside the worker's function.
        Connection library(QStringLiteral("library"));
        library.setDatabase(file);
        Connection server(QStringLiteral("server"));
        ServerSetup::configure(server, s, tls, 10);
        const LibraryPublisher::Result r = LibraryPublisher::publish(
            library, server, [shared](const LibraryPublisher::Progress& p) {
                shared->total = p.total;
                shared->done = p.done;
                // Returning false asks the publisher to stop, so a cancel takes effect at its next
                // progress report.
                return !shared->cancel;
            });
        if (r.cancelled)
            return {ServerSetup::Result::Step::Other,
                    QStringLiteral("キャンセルしました。サーバーの図書データは前のままです。")};
        // Probing after the transfer makes the result an ordinary test result: on Ok, finishTest()
        // records the settings as passed.
        ServerSetup::Result after = ServerSetup::probe(s, tls);
        after.message =
            QStringLiteral("図書データを送りました（%1 件）。").arg(r.rows) + after.message;
        return after;
    });
}

// Callers must make sure no run is in progress, as worker_ is overwritten. `work` runs on the new
// thread and must hold copies of what it needs.
void TSetup::runInBackground(std::function<ServerSetup::Result()> work) {
    ResultLabel->setStyleSheet(QString());
    auto result = std::make_shared<ServerSetup::Result>();
    worker_ = QThread::create([work = std::move(work), result] {
        // An exception that left the thread's function would end the program, so it is turned into
        // a result. The certificate case has its own handler, because finishTest() needs the
        // fingerprints and the server name for its question.
        try {
            *result = work();
        } catch (const UntrustedCertificate& e) {
            *result = {ServerSetup::Result::Step::Certificate, e.message(), e.fingerprint, e.pinned,
                       e.server};
        } catch (const std::exception& e) {
            *result = {ServerSetup::Result::Step::Other, QString::fromUtf8(e.what())};
        }
    });
    // With `this` as receiver the handler is queued to the window's thread. The worker has written
    // *result by then, so it can be read without a lock.
    connect(worker_, &QThread::finished, this, [this, result] {
        worker_->wait(); // finished is told just before the thread ends
        delete worker_;
        // Must be null before finishTest(), which may start the next run at once; takeTyped()
        // would refuse it otherwise.
        worker_ = nullptr;
        guarded([&] { finishTest(*result); });
    });
    // After worker_ is set, so that the controls are disabled, and before the text below, which it
    // would clear.
    kindChanged();
    ResultLabel->setText(QStringLiteral("サーバーに接続しています…"));
    worker_->start();
}

// Records the result, shows it, and then offers the one next step that fits it. Each branch that
// starts another run ends here again: a test may find no database, have it created, then find no
// library and offer to send it.
void TSetup::finishTest(const ServerSetup::Result& result) {
    last_ = result;
    ran_ = true;
    if (result.step == ServerSetup::Result::Step::Ok)
        passed_ = tested_;
    // Enables the fields again and clears the label, so it comes before the result's text.
    kindChanged();
    const bool ok = result.step == ServerSetup::Result::Step::Ok;
    ResultLabel->setStyleSheet(ok ? QStringLiteral("color: #006000;")
                                  : QStringLiteral("color: #c00000;"));
    ResultLabel->setText(result.message);
    // Sent ahead of the questions below; by now last_ and the label hold the result and testing()
    // is false.
    Q_EMIT testFinished();
    if (result.step == ServerSetup::Result::Step::Certificate) {
        // A fingerprint already pinned for this server means its certificate differs from the one
        // accepted before, which calls for a warning and not a plain question.
        const bool changed = !result.pinned.isEmpty();
        if (ui().ask(certificateQuestion(result.server, result.fingerprint, result.pinned),
                     changed ? UserInteraction::Icon::Warning : UserInteraction::Icon::Question,
                     UserInteraction::Buttons::YesNo) != UserInteraction::Answer::Yes)
            return;
        // Stored before the click is repeated, because the repeat calls tlsFor() with these
        // settings again. The key is made from tested_, the server that was actually tried.
        dm_.settings().setValue(AppSettings::serverFingerprintKey(tested_.hostName, tested_.port),
                                result.fingerprint);
        (this->*lastClick_)();
        return;
    }
    if (result.step == ServerSetup::Result::Step::LibraryMissing && offerPublish_ &&
        QFileInfo(libraryFile()).isFile() &&
        ui().ask(result.message + QStringLiteral("\r\nこのPCの図書データをサーバーへ送りますか？"),
                 UserInteraction::Icon::Question,
                 UserInteraction::Buttons::YesNo) == UserInteraction::Answer::Yes) {
        PublishClick();
        return;
    }
    if (result.step == ServerSetup::Result::Step::DatabaseMissing &&
        ui().ask(
            result.message +
                QStringLiteral("\r\nデータベース「%1」を作成しますか？").arg(tested_.databaseName),
            UserInteraction::Icon::Question,
            UserInteraction::Buttons::YesNo) == UserInteraction::Answer::Yes) {
        // Uses tested_ directly, so the database created is the one named in the question.
        // offerPublish_ and lastClick_ keep the values of the click that began it.
        runInBackground([s = tested_, tls = ServerSetup::tlsFor(dm_.settings(), tested_)] {
            ServerSetup::createDatabase(s, tls);
            return ServerSetup::probe(s, tls);
        });
    }
}

bool TSetup::SaveClick() {
    ServerSetup::Place place;
    if (ServerButton->isChecked()) {
        place.kind = ServerSetup::ServerKind;
        // A local place is filled, so tested_ and passed_ still tell which settings were tried.
        const QString problem = parseTyped(place.server);
        if (!problem.isEmpty()) {
            showProblem(problem + QStringLiteral("\n（保存していません）"));
            return false;
        }
        // Settings that did not pass the test are stored only when the user says so.
        if (!passed_ || *passed_ != place.server) {
            // A field changed since the last test, say port 3306 to 3307, makes the two differ,
            // and the question then says untested. passed_ outlasts a failed test of other
            // settings: if A passed and B failed, going back to A saves without a question.
            const bool failed = ran_ && tested_ == place.server;
            const QString why = failed
                                    ? QStringLiteral("この設定の接続テストは失敗しました。\r\n%1")
                                          .arg(last_.message)
                                    : QStringLiteral("この設定ではまだ接続テストをしていません。");
            if (ui().ask(why + QStringLiteral("\r\nこのまま保存すると、点検ウィンドウがサーバーの"
                                              "点検リストを開けないことがあります。保存しますか？"),
                         UserInteraction::Icon::Warning,
                         UserInteraction::Buttons::YesNo) != UserInteraction::Answer::Yes) {
                showProblem(QStringLiteral("保存していません。「接続テスト」で確かめてください。"));
                return false;
            }
        }
    }
    if (!chosenLibrary_.isEmpty()) {
        // The copy is made before anything is stored: a file that is no library stores nothing.
        OffThread([chosen = chosenLibrary_, folder = dm_.dataFolder()] {
            LibraryFile::install(chosen, folder);
        });
        // Reached only once install() has succeeded. Clearing the pick keeps a second save from
        // copying the same file again, for example after store() below has failed.
        LibraryFile::remember(chosenLibrary_, dm_.settings());
        chosenLibrary_.clear();
        showLibrary();
    }
    ServerSetup::store(dm_.FDConnectionHM, place);
    // The main database opens again from what was stored, the next time it is used.
    dm_.FDConnectionMain.close();
    return true;
}
