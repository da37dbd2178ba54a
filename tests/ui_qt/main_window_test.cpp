// The Qt windows on the offscreen platform.
#include "ui/qt/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "ui/about_dialog.h"
#include "ui/app_session.h"
#include "ui/meridian_flip_dialog.h"
#include "sim/simulator_host.h"
#include "ui/qt/desktop_identity.h"
#include "ui/qt/dialog_window.h"
#include "ui/qt/monitor_panel_widget.h"

namespace qv2::ui::qt {
namespace {

namespace ids = main_window;

// The handshake gets twice as long as a single reply. kDialogWatchMs is how often the timers below
// look for a modal dialog or message box that the window opened.
constexpr int kConnectTimeoutMs = 10000;
constexpr int kReplyTimeoutMs = 5000;
constexpr int kDialogWatchMs = 20;

// Port enumerator handed to AppSession: it always reports zero ports, so the simulator entry is
// the only choice in the port list.
size_t noSerialPorts(sys::SerialPortInfo*, size_t) {
    return 0;
}

// When the control is missing or is not a QLineEdit, returns a text naming the id, so a comparison
// fails with the id shown instead of dereferencing null.
QString fieldText(MainWindow& window, ControlId id) {
    auto* field = qobject_cast<QLineEdit*>(window.control(id));
    return field != nullptr ? field->text() : QString("<no field %1>").arg(id);
}

// Fails when the id has no button or the button is disabled. QVERIFY in a helper returns only from
// the helper; the test is already marked failed by then.
void click(MainWindow& window, ControlId id) {
    auto* button = qobject_cast<QAbstractButton*>(window.control(id));
    QVERIFY2(button != nullptr, qPrintable(QString::number(id)));
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Starts the session's ticks and shows its window, as the program does.
void showStarted(AppSession& session, MainWindow& window) {
    // Waits for exposure so that later clicks and key presses reach a mapped window.
    session.start();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

// Connects to the port chosen (the built-in simulator, the only entry here) and waits for
// the handshake to end.
void connectAndWait(MainWindow& window) {
    click(window, ids::kConnect);
    // QTRY processes events while it polls, so the link's replies reach the window during the wait
    // of up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Connection established."),
                              kConnectTimeoutMs);
}

// A monitor rate field ("+12.34\"/s") as a number; NaN while it is empty.
double rateField(MainWindow& window, ControlId id) {
    // Strips the unit and parses the rest: "+12.34\"/s" becomes "+12.34" and then 12.34. Any text
    // without the unit, or that does not parse, gives NaN, and because every comparison with NaN
    // is false, the QTRY waits below keep waiting while the field is empty.
    QString text = fieldText(window, id);
    if (!text.endsWith("\"/s")) return std::nan("");
    text.chop(3);
    bool ok = false;
    const double rate = text.toDouble(&ok);
    return ok ? rate : std::nan("");
}

MonitorPanelWidget* monitorWidget(MainWindow& window) {
    // Returns the first QGroupBox child that is a MonitorPanelWidget, or null when there is none.
    for (QGroupBox* box : window.findChildren<QGroupBox*>()) {
        if (auto* panel = dynamic_cast<MonitorPanelWidget*>(box)) return panel;
    }
    return nullptr;
}

// Logic for a dialog that is only looked at.
struct InertDialog : iDialogLogic {
    // Initialises nothing and never returns a result, so the dialog only builds its template's
    // controls and never ends on a command.
    void initialise(iView&) override {}
    std::optional<int32_t> onCommand(iView&, ControlId) override { return std::nullopt; }
};

// Logic that records the commands it gets and ends on Ok or Cancel; opens nothing.
struct CommandLog : iDialogLogic {
    // Borrows AboutDialog's initialisation so the About template shows its real texts; any other
    // command is logged and the dialog stays open.
    void initialise(iView& view) override { AboutDialog().initialise(view); }
    std::optional<int32_t> onCommand(iView&, ControlId id) override {
        commands.push_back(id);
        if (id == kOkCommand || id == kCancelCommand) return AboutDialog::kResultClosed;
        return std::nullopt;
    }
    std::vector<ControlId> commands;
};

}  // namespace

// QtTest runs each private slot as a test, and a slot named X_data supplies the rows for X. Most
// tests build an AppSession with no serial ports and its MainWindow, then end with shutDown while
// both still exist.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The icon is an SVG: without Qt's SVG icon engine (package libqt6svg6) it draws nothing.
    void windowIconIsDrawn() {
        // Renders the resource at 64×64 and samples two pixels; a missing SVG engine would give a
        // valid but fully transparent image, which the middle-pixel check catches.
        const QIcon icon(QString::fromLatin1(kWindowIconResource));
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(64, 64).toImage();
        QVERIFY(!image.isNull());
        QVERIFY(qAlpha(image.pixel(32, 32)) > 0);  // the disc's middle, opaque
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);    // the rounded corner, clear
    }

    // Before any connection every template id has a widget, and ids listed as having none really
    // have none, except the two fine adjust buttons.
    void everyTemplateIdHasItsControl() {
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        for (const ControlId id : ids::controlIds)
            QVERIFY2(window.control(id) != nullptr, qPrintable(QString::number(id)));
        for (const ControlId id : ids::idsWithoutControl) {
            // The fine adjust buttons sit beside the offset fields here.
            const bool fineAdjust = id == ids::kRaFineAdjust || id == ids::kDecFineAdjust;
            QVERIFY2((window.control(id) != nullptr) == fineAdjust, qPrintable(QString::number(id)));
        }
        for (const ControlId id : positioning_panel::controlIds)
            QVERIFY2(window.control(id) != nullptr, qPrintable(QString::number(id)));
        for (const ControlId id : positioning_panel::deviceControlIds)
            QVERIFY2(!window.control(id)->isEnabled(), qPrintable(QString::number(id)));

        for (const ControlId id : ids::deviceControlIds) {
            // Some device ids have no widget in this window, so only existing ones are checked.
            if (QWidget* control = window.control(id))
                QVERIFY2(!control->isEnabled(), qPrintable(QString::number(id)));
        }
        // The speed slider runs from 0 to 31 and starts at 10.
        auto* speed = qobject_cast<QSlider*>(window.control(ids::kSpeed));
        QVERIFY(speed != nullptr);
        QCOMPARE(speed->minimum(), 0);
        QCOMPARE(speed->maximum(), 31);
        QCOMPARE(speed->value(), 10);
        QCOMPARE(window.windowTitle(), QString("QV4,JV4 Didarar uzodi 1.0 vori 2. (github.com/qv2-encoder)"));
        session.shutDown();
    }

    void dialogsHaveTheirTemplateIds_data() {
        // The kind travels as an int through the data column and is cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addRow("encoder format") << static_cast<int>(DialogKind::EncoderFormat);
        QTest::addRow("fine adjust") << static_cast<int>(DialogKind::FineAdjustOffset);
        QTest::addRow("meridian flip") << static_cast<int>(DialogKind::MeridianFlip);
        QTest::addRow("about") << static_cast<int>(DialogKind::About);
    }

    void dialogsHaveTheirTemplateIds() {
        QFETCH(int, kind);
        InertDialog logic;
        // Built with inert logic and no parent, so only the template's controls are created.
        DialogWindow dialog(static_cast<DialogKind>(kind), logic, nullptr);
        std::span<const ControlId> templateIds;
        // No default branch: a kind not listed leaves templateIds empty and the loop checks
        // nothing.
        switch (static_cast<DialogKind>(kind)) {
            case DialogKind::EncoderFormat:
                templateIds = format_dialog::controlIds;
                break;
            case DialogKind::FineAdjustOffset:
                templateIds = fine_adjust_dialog::controlIds;
                break;
            case DialogKind::MeridianFlip:
                templateIds = meridian_dialog::controlIds;
                break;
            case DialogKind::About:
                templateIds = about_dialog::controlIds;
                break;
        }
        for (const ControlId id : templateIds)
            QVERIFY2(dialog.control(id) != nullptr, qPrintable(QString::number(id)));
    }

    void meridianDialogStaysOpenOnEnterAndEscCancels() {
        // The zero-delay timer fires only once run() has started the dialog's modal loop, so the
        // lambda acts on the shown dialog. Enter must leave it open; Escape then cancels, giving 0
        // from run() and 0 as the logic's answer. The disabled state is read before any key.
        MeridianFlipDialog logic(4);
        DialogWindow dialog(DialogKind::MeridianFlip, logic, nullptr);
        bool openAfterEnter = false;
        bool withoutFlipDisabled = false;
        QTimer::singleShot(0, &dialog, [&] {
            withoutFlipDisabled = !dialog.control(meridian_dialog::kWithoutFlip)->isEnabled();
            QTest::keyClick(&dialog, Qt::Key_Return);
            openAfterEnter = dialog.isVisible();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(dialog.run(), 0);
        QVERIFY(openAfterEnter);
        QVERIFY(withoutFlipDisabled);
        QCOMPARE(logic.answer(), 0);
    }

    void aboutDialogShowsTheWebHost() {
        AboutDialog logic;
        DialogWindow dialog(DialogKind::About, logic, nullptr);
        // Escape ends the About dialog with 1, the same result its Ok gives in the next test.
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(dialog.run(), 1);
        QCOMPARE(qobject_cast<QLabel*>(dialog.control(about_dialog::kWebLink))->text(),
                 QString("github.com/qv2-encoder"));
        QCOMPARE(dialog.windowTitle(), QString("QV2-Encoder test"));
    }

    void aboutDialogStartsOnExitAndEnterClosesIt_data() {
        QTest::addColumn<bool>("tabToTheLink");
        QTest::addRow("focus on Exit") << false;
        QTest::addRow("focus on the link") << true;
    }

    // Focus must start on Exit. With tabToTheLink the link takes focus, its rendering must change,
    // and Space must report kWebLink; Return then reports kOkCommand in either row, and the log
    // must hold exactly these commands in order.
    void aboutDialogStartsOnExitAndEnterClosesIt() {
        QFETCH(bool, tabToTheLink);
        CommandLog logic;
        DialogWindow dialog(DialogKind::About, logic, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.control(about_dialog::kExit));
        std::vector<ControlId> expected;
        if (tabToTheLink) {
            QWidget* link = dialog.control(about_dialog::kWebLink);
            // Grabbed before Tab so the rendering with the focus mark can be compared with this
            // one.
            const QImage unfocused = link->grab().toImage();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), link);
            QVERIFY2(link->grab().toImage() != unfocused, "the link shows no focus mark");
            // Space opens the link while the keyboard is on it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            expected.push_back(about_dialog::kWebLink);
        }
        // Enter is the dialog's Ok wherever the focus is: it closes and opens nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        expected.push_back(kOkCommand);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), 1);
        QCOMPARE(logic.commands, expected);
    }

    // Connected first so the offset fields are filled. The zero-delay timer is queued before the
    // click that opens the modal dialog; it fires inside that dialog's loop, reads the channel and
    // the start value, presses the sixth plus step and confirms with Return. If no modal widget is
    // up when it fires, the lambda does nothing and the comparisons below fail.
    void fineAdjustButtonsOpenTheDialogAndOkFillsTheOffsetField() {
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        showStarted(session, window);
        connectAndWait(window);
        const QString before = fieldText(window, ids::kRaOffset);

        QString channel;
        QString startShown;
        QTimer::singleShot(0, &window, [&] {
            auto* dialog = dynamic_cast<DialogWindow*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            channel = qobject_cast<QLabel*>(dialog->control(fine_adjust_dialog::kChannel))->text();
            startShown =
                qobject_cast<QLineEdit*>(dialog->control(fine_adjust_dialog::kOriginalCounts))->text();
            QTest::mouseClick(
                qobject_cast<QAbstractButton*>(dialog->control(fine_adjust_dialog::kFirstPlusStep + 5)),
                Qt::LeftButton);  // "+ 1 deg"
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        click(window, ids::kRaFineAdjust);
        QCOMPARE(channel, QString("RA"));
        QCOMPARE(startShown, before);
        // The field must change, and the status line must still be the handshake's text.
        QVERIFY(fieldText(window, ids::kRaOffset) != before);
        // Nothing was sent: the controller still has the old offset until "Set enc. calibration".
        QCOMPARE(fieldText(window, ids::kStatusLine), QString("Connection established."));

        window.close();
        session.shutDown();
    }

    void gotoFromThePanelAsksTheMeridianQuestion() {
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        showStarted(session, window);
        connectAndWait(window);

        // An hour east of the meridian: the link starts on the east side and recommends a flip.
        const double lst = std::fmod(session.model().localSiderealTime(), 24.0);
        const double ra = std::fmod(lst + 1.0, 24.0);
        auto* raField = qobject_cast<QLineEdit*>(window.control(positioning_panel::kTargetRa));
        auto* decField = qobject_cast<QLineEdit*>(window.control(positioning_panel::kTargetDec));
        QTest::keyClicks(raField, QString::number(ra, 'f', 4));
        QTest::keyClicks(decField, "45:00:00");
        // Called directly so the hour angle field is refreshed now instead of on the next timer
        // tick.
        session.mainDlg().onClockTick();
        const QString hourAngle = fieldText(window, positioning_panel::kHourAngle);
        QVERIFY2(QRegularExpression("^-(00:59:5\\d|01:00:0\\d)$").match(hourAngle).hasMatch(),
                 qPrintable(hourAngle));

        // The question comes from the link thread some time after Goto.
        QString advice;
        // The question arrives later from the link thread, so a repeating timer polls for it; it
        // stops itself on the first dialog it finds so the answer is clicked only once, and it
        // chooses the "without flip" button.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &window, [&] {
            auto* dialog = dynamic_cast<DialogWindow*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            watch.stop();
            advice = qobject_cast<QLineEdit*>(dialog->control(meridian_dialog::kAdvice))->text();
            QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog->control(meridian_dialog::kWithoutFlip)),
                              Qt::LeftButton);
        });
        watch.start(kDialogWatchMs);
        click(window, positioning_panel::kGoto);
        // Only after the answer does the slew start and the status show Positioning.
        QTRY_COMPARE_WITH_TIMEOUT(advice, QString("Meridian flip recommended."), kReplyTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Positioning"),
                                  kReplyTimeoutMs);

        // Closed while it slews, the window asks first; "stop, then close" stops the mount and
        // the window goes once the port is closed.
        QString question;
        // close() blocks in the message box's own loop, where this timer finds the box, keeps its
        // text and clicks the stop-then-close button by its label. The QCOMPARE runs once that
        // loop has ended.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, &window, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            answerer.stop();
            question = box->text();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == "Stop the mount, then close") QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        answerer.start(kDialogWatchMs);
        window.close();
        QCOMPARE(question, QString("The mount is moving. Stop it before the window closes?"));
        // The window hides only after the stop is sent and the port closed, which can take a few
        // replies.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kReplyTimeoutMs);
        // The simulator's thread records the frame a little after the line carried it.
        const auto stopReceived = [&] {
            bool received = false;
            session.mainDlg().portChooser().simulator()->inspect([&](const sim::ControllerModel& controller) {
                for (const auto& frame : controller.receivedFrames())
                    received = received || frame == std::vector<uint8_t>{33, 0, 0xC0};
            });
            return received;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stopReceived(), kReplyTimeoutMs);
        session.shutDown();
    }

    void connectsReadsAndMovesWithTheBuiltInSimulator() {
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        showStarted(session, window);

        // Before connecting, Escape and Return on the main window must not close it.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(window.isVisible());

        connectAndWait(window);
        // The handshake alone fills every gear and encoder setting field on both axes.
        for (const ControlId id :
             {ids::kRaGearRatio, ids::kRaMicrosteps, ids::kRaBitsPerRev, ids::kRaCountsPerRev, ids::kRaOffset,
              ids::kDecGearRatio, ids::kDecMicrosteps, ids::kDecBitsPerRev, ids::kDecCountsPerRev,
              ids::kDecOffset}) {
            QVERIFY2(!fieldText(window, id).isEmpty(), qPrintable(QString::number(id)));
        }

        click(window, ids::kReadEncoders);
        // Waits on the Dec DMS field, then checks the other position fields were filled by the
        // same read.
        QTRY_VERIFY_WITH_TIMEOUT(!fieldText(window, ids::kDecPositionDms).isEmpty(), kReplyTimeoutMs);
        for (const ControlId id : {ids::kRaPositionCount, ids::kRaPositionArcsec, ids::kRaPositionDms,
                                   ids::kDecPositionCount, ids::kDecPositionArcsec}) {
            QVERIFY2(!fieldText(window, id).isEmpty(), qPrintable(QString::number(id)));
        }
        QVERIFY(fieldText(window, ids::kRaPositionDms).startsWith('+'));

        // Each move must show Manual movement and each stop Ready; the second stop comes from
        // Escape instead of the Stop button.
        click(window, ids::kNorth);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Manual movement"),
                                  kReplyTimeoutMs);
        click(window, ids::kStop);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Ready"), kReplyTimeoutMs);
        click(window, ids::kSouth);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Manual movement"),
                                  kReplyTimeoutMs);
        QTest::keyClick(&window, Qt::Key_Escape);  // Esc stops
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Ready"), kReplyTimeoutMs);

        window.close();
        session.shutDown();
    }

    void formatAssistantIsFoldedUntilOpenedCancelsAndRanksWithTheBuiltInSimulator() {
        namespace fa = format_assistant;
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        showStarted(session, window);
        for (const ControlId id : fa::controlIds)
            QVERIFY2(window.control(id) != nullptr, qPrintable(QString::number(id)));
        // The start button's grandparent is the checkable group; while unchecked the group hides
        // its contents, so checking it shows the button, which stays disabled until a connection
        // exists.
        QWidget* start = window.control(fa::kStart);
        QVERIFY(!start->isVisible());
        auto* group = qobject_cast<QGroupBox*>(start->parentWidget()->parentWidget());
        QVERIFY(group != nullptr);
        group->setChecked(true);
        QVERIFY(start->isVisible());
        QVERIFY(!start->isEnabled());

        connectAndWait(window);
        QVERIFY(start->isEnabled());
        // A cancelled run must leave the status at Cancelled, Start enabled again and ApplyBest
        // disabled, since no result exists.
        click(window, fa::kStart);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Manual movement"), kReplyTimeoutMs);
        auto* status = qobject_cast<QLabel*>(window.control(fa::kRunStatus));
        QVERIFY(status != nullptr);
        QVERIFY2(status->text().startsWith("Format search on RA"), qPrintable(status->text()));
        click(window, fa::kCancel);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Ready"), kReplyTimeoutMs);
        QVERIFY2(status->text().startsWith("Cancelled"), qPrintable(status->text()));
        QVERIFY(start->isEnabled());
        QVERIFY(!window.control(fa::kApplyBest)->isEnabled());

        // A whole run: the simulator's RA encoder is Gray, 24 bits a turn, 12 turn bits.
        click(window, fa::kStart);
        // A whole run gets 30 s; the simulator's encoder format must rank first with score 100
        // among 4 results, and the mount must come back to Ready.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Done"), 30000);
        auto* results = qobject_cast<QListWidget*>(window.control(fa::kResults));
        QVERIFY(results != nullptr);
        QCOMPARE(results->count(), 4);
        QCOMPARE(results->item(0)->text(), QString("1. Gray 24/12/0  score 100"));
        QVERIFY(window.control(fa::kApplyBest)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Ready"), kReplyTimeoutMs);
        window.close();
        session.shutDown();
    }

    void monitorReadsTheMovingMountAndPlotsUntilDisconnected() {
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        showStarted(session, window);
        connectAndWait(window);

        // The panel is hidden until Show monitor; the motor option and the monitor switch are set
        // before moving so the run records motion.
        MonitorPanelWidget* panel = monitorWidget(window);
        QVERIFY(panel != nullptr);
        QVERIFY(!panel->isVisible());
        click(window, monitor_panel::kShowMonitor);
        QVERIFY(panel->isVisible());
        click(window, monitor_panel::kWithMotor);
        click(window, monitor_panel::kMonitorOn);
        QVERIFY(session.mainDlg().monitorPanel().running());

        auto* speed = qobject_cast<QSlider*>(window.control(ids::kSpeed));
        QVERIFY(speed != nullptr);
        speed->setValue(20);
        click(window, ids::kWest);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Manual movement"),
                                  kReplyTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!fieldText(window, monitor_panel::kRaCount).isEmpty(), kReplyTimeoutMs);
        // The expected rate field is NaN while empty, so this waits until a rate above 1000 is
        // shown.
        QTRY_VERIFY_WITH_TIMEOUT(rateField(window, monitor_panel::kRaExpectedRate) > 1000.0, kReplyTimeoutMs);
        // The rate is taken over the last second of readings: once that second is all motion,
        // it is the commanded one.
        const double expected = rateField(window, monitor_panel::kRaExpectedRate);
        // The measured rate must come within 3% of the expected one: with 1500"/s expected, any
        // value from 1455 to 1545 passes. The message shows both fields when the wait times out.
        QTRY_VERIFY2_WITH_TIMEOUT(
            std::fabs(rateField(window, monitor_panel::kRaRate) - expected) < 0.03 * expected,
            qPrintable(fieldText(window, monitor_panel::kRaRate) + " against " +
                       fieldText(window, monitor_panel::kRaExpectedRate)),
            kReplyTimeoutMs);
        QCOMPARE(fieldText(window, monitor_panel::kRaJumps), QString("none"));
        QVERIFY(!fieldText(window, monitor_panel::kRaDriveError).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(panel->plottedPoints() > 10, kReplyTimeoutMs);

        // Stopped first: a moving mount would be asked about before disconnecting.
        click(window, ids::kStop);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Ready"), kReplyTimeoutMs);
        click(window, ids::kDisconnect);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(window, ids::kStatusLine), QString("Connection closed"),
                                  kReplyTimeoutMs);
        // After disconnecting the monitor must stop, and its switch must be unchecked and
        // disabled.
        QVERIFY(!session.mainDlg().monitorPanel().running());
        auto* monitorOn = qobject_cast<QAbstractButton*>(window.control(monitor_panel::kMonitorOn));
        QVERIFY(monitorOn != nullptr);
        QVERIFY(!monitorOn->isChecked());
        QVERIFY(!monitorOn->isEnabled());
        window.close();
        session.shutDown();
    }

    void logPanelIsHiddenUntilLogIsPressedAndCopiesTheWholeLog() {
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        // Only shown, not started: the log panel needs no ticks and no connection.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const ControlId id : log_panel::controlIds)
            QVERIFY2(window.control(id) != nullptr, qPrintable(QString::number(id)));
        auto* log = qobject_cast<QPlainTextEdit*>(window.control(log_panel::kLogText));
        QVERIFY(log != nullptr);
        QVERIFY(!log->isVisible());

        click(window, log_panel::kShowLog);
        QVERIFY(log->isVisible());
        // The two status codes are expected to log "Connection closed" as the first line and
        // "Error: Not connected yet" at the end of the text.
        session.mainDlg().showStatus(4);
        session.mainDlg().showStatus(12);
        QVERIFY2(log->toPlainText().section('\n', 0, 0).endsWith(" Connection closed"),
                 qPrintable(log->toPlainText()));
        QVERIFY2(log->toPlainText().endsWith(" Error: Not connected yet"), qPrintable(log->toPlainText()));

        // Cleared first so text left by an earlier copy cannot match.
        QGuiApplication::clipboard()->clear();
        click(window, log_panel::kCopy);
        const QString copied = QGuiApplication::clipboard()->text();
        // The copy must equal the log book's whole text, not only what is visible.
        QCOMPARE(copied, QString::fromStdString(session.mainDlg().logPanel().book().text()));
        QCOMPARE(copied.count('\n'), 2);

        click(window, log_panel::kShowLog);
        QVERIFY(!log->isVisible());
        session.shutDown();
    }

    void protocolTraceShowsTheFramesOfTheHandshake() {
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        showStarted(session, window);
        // The trace is switched on before connecting so the handshake's frames are logged; both
        // directions must appear.
        click(window, log_panel::kShowLog);
        click(window, log_panel::kProtocolTrace);
        connectAndWait(window);
        auto* log = qobject_cast<QPlainTextEdit*>(window.control(log_panel::kLogText));
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(" RX 55 "), kReplyTimeoutMs);
        QVERIFY(log->toPlainText().contains(" TX AA "));
        window.close();
        session.shutDown();
    }

    void showsTheLossOfTheLinkAndGreysWhatWasRead() {
        AppSession session(noSerialPorts);
        MainWindow window(session.mainDlg());
        showStarted(session, window);
        // The simulator entry is chosen explicitly in the port list instead of relying on the
        // default choice.
        window.setText(ids::kPortList, PortChooser::kSimulatorEntry);
        click(window, ids::kConnect);
        QTRY_VERIFY_WITH_TIMEOUT(fieldText(window, ids::kStatusAside).startsWith("Connected: "), kConnectTimeoutMs);
        click(window, ids::kReadEncoders);
        QTRY_VERIFY_WITH_TIMEOUT(fieldText(window, ids::kPositionsTime).startsWith("Read at "), kReplyTimeoutMs);
        QVERIFY(window.control(ids::kRaPositionArcsec)->isEnabled());

        // Makes the simulator disappear from the link. The window must then show the loss, disable
        // device and read-out controls, and keep the last values visible but greyed.
        session.mainDlg().portChooser().simulator()->vanish();
        QTRY_VERIFY_WITH_TIMEOUT(fieldText(window, ids::kStatusAside).startsWith("Link lost at "), kReplyTimeoutMs);
        for (const ControlId id : {ids::kStop, ids::kNorth, ids::kReadEncoders, ids::kTrackOn, ids::kRaGearRatio,
                                   ids::kRaPositionArcsec}) {
            QVERIFY2(!window.control(id)->isEnabled(), qPrintable(QString::number(id)));
        }
        QVERIFY(!fieldText(window, ids::kRaPositionArcsec).isEmpty());  // kept, greyed
        window.close();
        session.shutDown();
    }
};

}  // namespace qv2::ui::qt

// Creates the QApplication and runs the private slots; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(qv2::ui::qt::MainWindowTest)
#include "main_window_test.moc"
