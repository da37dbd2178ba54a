// The main window as a real Win32 dialog over DlgMain, with a recording link: Enter and Esc
// leave it open, the close box ends it, the pad's buttons move the way their arrows point,
// posted user messages arrive from other threads (and none is posted once it is gone), the
// port list looks again when it drops down, and texts keep every character.
#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dialog_script.h"
#include "model/app_model.h"
#include "model/status.h"
#include "sys/port_directory.h"
#include "ui/dlg_main.h"
#include "ui/fake_view.h"
#include "ui/port_chooser.h"
#include "ui/product_info.h"
#include "ui/win32/wide_text.h"

namespace qv2::ui::win32 {
namespace {

using testing::click;
using testing::DialogScript;
using testing::itemText;
using testing::pressKey;
namespace ids = main_window;

// The serial devices the window finds; a test changes them while it is open.
std::vector<std::string> presentPorts;

// Copies at most `max` names from presentPorts into `out`. Each name is limited to one byte less
// than the path field, and the function returns how many entries it wrote.
size_t listPresentPorts(sys::SerialPortInfo* out, size_t max) {
    size_t count = 0;
    for (; count < presentPorts.size() && count < max; ++count) {
        std::strncpy(out[count].path, presentPorts[count].c_str(), sizeof(out[count].path) - 1);
        out[count].usb = true;  // adapters, so that a single one is chosen at start
    }
    return count;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before DlgMain is built, so that its choice of port at start sees a single adapter.
        presentPorts = {"COM3"};
        dlg = std::make_unique<DlgMain>(link, model, ports, listPresentPorts);
        // The model is wired to the link and the dialog logic, so that model events reach DlgMain.
        // userSender is stored atomically because other threads read it.
        model.link = &link;
        model.mainDlgCallback = dlg.get();
        model.userSender.store(dlg.get());
        // Built last, on top of a DlgMain that is already fully wired.
        window = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), *dlg);
    }

    // Clears the model's pointers to dlg. Members are destroyed in reverse order, so dlg and
    // window go before model and would otherwise leave it holding a dangling pointer.
    void TearDown() override {
        model.userSender.store(nullptr);
        model.mainDlgCallback = nullptr;
    }

    // What the link reports after a handshake; it reaches the window as a posted message.
    void reportConnected() {
        // Reports a successful connection with default device info and settings.
        model.onConnected(code(StatusCode::ConnectionEstablished), DeviceInfo{}, EncoderSettings{});
    }

    ::qv2::ui::testing::RecordingLink link;
    AppModel model;
    sys::PortDirectory ports;
    std::unique_ptr<DlgMain> dlg;
    std::unique_ptr<MainWindow> window;
};

// Reads the state the window starts with: the slider's range and position, the port list, the
// tracking buttons, Stop, and the arrow bitmaps. It then checks the bitmaps are deleted after the
// window closes.
TEST_F(MainWindowTest, StartsWithItsTitleTheLogicsSettingsAndArrowImagesThatGoWithIt) {
    std::wstring title;
    LRESULT rangeMin = -1, rangeMax = -1, speed = -1, entries = -1;
    std::wstring selected;
    bool trackOff = false, stopDisabled = false;
    std::vector<HANDLE> images;
    DialogScript script({[&](HWND d) {
        title = windowText(d);
        rangeMin = SendDlgItemMessageW(d, ids::kSpeed, TBM_GETRANGEMIN, 0, 0);
        rangeMax = SendDlgItemMessageW(d, ids::kSpeed, TBM_GETRANGEMAX, 0, 0);
        speed = SendDlgItemMessageW(d, ids::kSpeed, TBM_GETPOS, 0, 0);
        entries = SendDlgItemMessageW(d, ids::kPortList, CB_GETCOUNT, 0, 0);
        // Read through MainWindow's UTF-8 text accessor and widened, so that it can be compared
        // with a wide literal.
        selected = toWide(window->text(ids::kPortList));
        trackOff =
            IsDlgButtonChecked(d, ids::kTrackOff) == BST_CHECKED && IsDlgButtonChecked(d, ids::kTrackOn) == 0;
        stopDisabled = !IsWindowEnabled(GetDlgItem(d, ids::kStop));
        for (const ControlId id : {ids::kNorth, ids::kSouth, ids::kEast, ids::kWest}) {
            images.push_back(
                reinterpret_cast<HANDLE>(SendDlgItemMessageW(d, id, BM_GETIMAGE, IMAGE_BITMAP, 0)));
        }
        PostMessageW(d, WM_CLOSE, 0, 0);
    }});
    window->run();
    EXPECT_EQ(toUtf8(title), kMainWindowTitle);
    EXPECT_EQ(rangeMin, DlgMain::kSpeedMinimum);
    EXPECT_EQ(rangeMax, DlgMain::kSpeedMaximum);
    EXPECT_EQ(speed, DlgMain::kSpeedAtStart);
    EXPECT_EQ(entries, 2);  // COM3 and the simulator
    EXPECT_EQ(selected, L"COM3");
    EXPECT_TRUE(trackOff);
    EXPECT_TRUE(stopDisabled);
    // GetObjectType returning 0 shows that the window deleted each arrow bitmap when it closed.
    for (HANDLE image : images) {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(GetObjectType(image), 0u) << "an arrow image outlives the window";
    }
}

TEST_F(MainWindowTest, EnterAndEscLeaveItOpenAndTheCloseBoxEndsIt) {
    bool openAfterKeys = false;
    DialogScript script({
        [](HWND d) { pressKey(d, VK_RETURN); },
        [](HWND d) { pressKey(d, VK_ESCAPE); },
        [&](HWND d) {
            // Read after both keys have been handled. The window must still be showing.
            openAfterKeys = IsWindowVisible(d) != FALSE;
            PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
        },
    });
    // The close box ends the run with 1.
    EXPECT_EQ(window->run(), 1);
    EXPECT_TRUE(openAfterKeys);
    EXPECT_FALSE(script.endedLeftOpenDialog());
    // Neither the keys nor the close box may reach the link.
    EXPECT_TRUE(link.calls.empty());
}

// Which way a button's arrow points, read from its image: the triangle's apex is the one
// column or row of the image with a single dark pixel.
enum class Pointing { Left, Right, Up, Down, Unknown };

// Finds the black extent of a bitmap and compares the pixel counts at its two ends. The apex end
// has fewer pixels. For a triangle spanning columns 2 to 9 with 9 pixels at column 2 and 1 at
// column 9, the result is Right.
Pointing pointingOf(HBITMAP image) {
    BITMAP info = {};
    // A handle that is not a bitmap gives 0 here, and the result is Unknown.
    if (GetObjectW(image, sizeof(info), &info) == 0) return Pointing::Unknown;
    // The loops treat the image as square, using its width for both sides.
    const int size = info.bmWidth;
    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap must be selected into a memory DC before GetPixel can read it. The previous
    // object is put back before the DC is deleted, so the bitmap is released from the DC.
    HGDIOBJ previous = SelectObject(dc, image);
    std::vector<int> columns(size), rows(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Only pure black counts. Grey, softened edge pixels are ignored.
            if (GetPixel(dc, x, y) == RGB(0, 0, 0)) {
                ++columns[x];
                ++rows[y];
            }
        }
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    // Returns the index of the first non-zero count, or -1 if every count is zero.
    const auto first = [](const std::vector<int>& v) {
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] != 0) return static_cast<int>(i);
        }
        return -1;
    };
    const auto last = [](const std::vector<int>& v) {
        // Counts down with an unsigned index without going below zero: the test `i-- > 0` stops
        // after index 0.
        for (size_t i = v.size(); i-- > 0;) {
            if (v[i] != 0) return static_cast<int>(i);
        }
        return -1;
    };
    const int left = first(columns), right = last(columns), top = first(rows), bottom = last(rows);
    // No black pixel was found, so no direction can be read.
    if (left < 0) return Pointing::Unknown;
    // For example, a shape 5 wide and 9 tall is taller than it is wide, so it points left or
    // right.
    if (right - left < bottom - top) {  // taller than wide: points sideways
        return columns[left] < columns[right] ? Pointing::Left : Pointing::Right;
    }
    // A shape that is square or wider is compared top row against bottom row. The row with fewer
    // pixels is the apex.
    return rows[top] < rows[bottom] ? Pointing::Up : Pointing::Down;
}

TEST_F(MainWindowTest, EachPadButtonMovesTheWayItsArrowPointsAndSitsThere) {
    struct Pad {
        ControlId id;
        Pointing pointing;
        Pointing side;  // where the button sits, seen from Stop
    };
    std::vector<Pad> pad;
    DialogScript script({
        [&](HWND d) {
            reportConnected();  // enables the pad
            // Moves the speed slider to 0. That value appears as the second number in every
            // expected startMove call.
            SendDlgItemMessageW(d, ids::kSpeed, TBM_SETPOS, TRUE, 0);
        },
        [&](HWND d) {
            RECT stop = {};
            GetWindowRect(GetDlgItem(d, ids::kStop), &stop);
            for (const ControlId id : {ids::kNorth, ids::kSouth, ids::kEast, ids::kWest}) {
                HWND button = GetDlgItem(d, id);
                RECT box = {};
                GetWindowRect(button, &box);
                // Screen rectangles are compared with Stop's: a button wholly to the left, wholly
                // to the right, wholly above, or otherwise below it.
                const Pointing side = box.right <= stop.left   ? Pointing::Left
                                      : box.left >= stop.right ? Pointing::Right
                                      : box.bottom <= stop.top ? Pointing::Up
                                                               : Pointing::Down;
                pad.push_back({id,
                               pointingOf(reinterpret_cast<HBITMAP>(
                                   SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0))),
                               side});
            }
        },
        [](HWND d) { click(d, ids::kNorth); },
        [](HWND d) { click(d, ids::kSouth); },
        [](HWND d) { click(d, ids::kEast); },
        [](HWND d) { click(d, ids::kWest); },
        [](HWND d) { click(d, ids::kStop); },
        [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); },
    });
    window->run();
    ASSERT_EQ(pad.size(), 4u);
    // Each button's arrow must point the way the button sits from Stop.
    for (const Pad& button : pad) EXPECT_EQ(button.pointing, button.side) << button.id;
    // North up, south down, east on the left, west on the right.
    EXPECT_EQ(pad[0].side, Pointing::Up);
    EXPECT_EQ(pad[1].side, Pointing::Down);
    EXPECT_EQ(pad[2].side, Pointing::Left);
    EXPECT_EQ(pad[3].side, Pointing::Right);
    // The clicks go North, South, East, West, then Stop, and must produce exactly these calls in
    // this order.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"startMove(0,0)", "startMove(1,0)", "startMove(3,0)",
                                                    "startMove(2,0)", "stopMove(4)"}));
}

TEST_F(MainWindowTest, UserMessagesPostedFromAnotherThreadArriveAlsoBehindADialogAndNoneOnceItIsGone) {
    // Called before run, when there is no window yet to post to.
    window->postUserMessage(static_cast<uint32_t>(UserMessageKind::Status),
                            code(StatusCode::Ready));  // no window yet
    std::wstring statusBehindAbout;
    HWND aboutOwner = nullptr;
    HWND mainWindow = nullptr;
    DialogScript script({
        [&](HWND d) {
            mainWindow = d;
            click(d, ids::kAbout);
        },
        [&](HWND about) {
            // The About dialog must be owned by the main window.
            aboutOwner = GetWindow(about, GW_OWNER);
            // showStatus runs on another thread and goes through the posted user message. join
            // only waits for the post, and the status line is read in a later step.
            std::thread linkThread([this] { model.showStatus(code(StatusCode::ManualMovement)); });
            linkThread.join();
        },
        [&](HWND about) {
            // The status line is read while About is still open, so the main window must have
            // handled the post behind the modal dialog.
            statusBehindAbout = itemText(mainWindow, ids::kStatusLine);
            pressKey(about, VK_ESCAPE);
        },
        [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); },
    });
    window->run();
    EXPECT_EQ(aboutOwner, mainWindow);
    EXPECT_EQ(statusBehindAbout, L"Manual movement");

    // Gone: a post must not land in this thread's queue as a message without a window.
    window->postUserMessage(static_cast<uint32_t>(UserMessageKind::Status), code(StatusCode::Ready));
    model.showStatus(code(StatusCode::Ready));
    MSG message = {};
    // With no window filter, PeekMessageW would also find a thread message. None with id WM_USER
    // may be waiting.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_REMOVE));
}

TEST_F(MainWindowTest, PortListLooksAgainWhenItDropsDownAndKeepsTheChoice) {
    std::vector<std::wstring> entriesBefore, entriesAfter;
    std::wstring selectedAfter;
    // Reads every entry of the port list in order into a fixed 128-character buffer.
    const auto entriesOf = [](HWND d) {
        std::vector<std::wstring> entries;
        const LRESULT count = SendDlgItemMessageW(d, ids::kPortList, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t text[128] = {};
            SendDlgItemMessageW(d, ids::kPortList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            entries.emplace_back(text);
        }
        return entries;
    };
    DialogScript script({
        [&](HWND d) {
            entriesBefore = entriesOf(d);
            // The present ports change while the window is open. The list must notice this only
            // when it drops down.
            presentPorts = {"COM1", "COM3"};  // an adapter plugged in
            // Opening the list as a user would, which sends the window the combo box's drop-down
            // notice.
            SendDlgItemMessageW(d, ids::kPortList, CB_SHOWDROPDOWN, TRUE, 0);
        },
        [&](HWND d) {
            // The list is closed again before its entries are read.
            SendDlgItemMessageW(d, ids::kPortList, CB_SHOWDROPDOWN, FALSE, 0);
            entriesAfter = entriesOf(d);
            selectedAfter = toWide(window->text(ids::kPortList));
            PostMessageW(d, WM_CLOSE, 0, 0);
        },
    });
    window->run();
    const std::wstring simulator = toWide(PortChooser::kSimulatorEntry);
    EXPECT_EQ(entriesBefore, (std::vector<std::wstring>{L"COM3", simulator}));
    // The simulator entry stays last, and the new COM1 comes before COM3.
    EXPECT_EQ(entriesAfter, (std::vector<std::wstring>{L"COM1", L"COM3", simulator}));
    // The choice stays on COM3 even though COM3 has moved from the first entry to the second.
    EXPECT_EQ(selectedAfter, L"COM3");
}

TEST_F(MainWindowTest, RefusedOffsetIsNamedInAMessageBoxAndTheFocusGoesToIt) {
    std::wstring boxTitle, boxText;
    bool focusOnOffset = false;
    DialogScript script({
        [&](HWND) { reportConnected(); },
        [](HWND d) {
            // A negative offset, which the window must refuse.
            SetDlgItemTextW(d, ids::kRaOffset, L"-5");
            click(d, ids::kSetCalibration);
        },
        [&](HWND box) {  // the message box, in front of the window
            boxTitle = windowText(box);
            boxText = itemText(box, 0xFFFF);  // a message box's text
            pressKey(box, VK_RETURN);
        },
        [&](HWND d) {
            // After the message box is dismissed, the focus must be back on the offending field.
            focusOnOffset = GetFocus() == GetDlgItem(d, ids::kRaOffset);
            PostMessageW(d, WM_CLOSE, 0, 0);
        },
    });
    window->run();
    EXPECT_EQ(toUtf8(boxTitle), kMainWindowTitle);
    EXPECT_NE(boxText.find(L"RA encoder offset"), std::wstring::npos) << toUtf8(boxText);
    EXPECT_TRUE(focusOnOffset);
    // The refused offset must never reach the link as a calibration write.
    for (const std::string& call : link.calls)
        EXPECT_EQ(call.find("writeEncoderCalibration"), std::string::npos);
}

TEST_F(MainWindowTest, TextsKeepEveryCharacterBetweenTheLogicAndTheControls) {
    const std::string text = "24\xC2\xB0 \xC3\xA4\xE2\x82\xAC";  // 24° ä€
    std::string readBack;
    std::wstring shown;
    DialogScript script({[&](HWND d) {
        // setText turns the UTF-8 text into the control's wide text, and text() turns it back.
        // Both directions are checked, along with what the control holds.
        window->setText(ids::kStatusAside, text);
        readBack = window->text(ids::kStatusAside);
        shown = itemText(d, ids::kStatusAside);
        PostMessageW(d, WM_CLOSE, 0, 0);
    }});
    window->run();
    EXPECT_EQ(readBack, text);
    // The control must hold the same characters as a wide string.
    EXPECT_EQ(shown, L"24\u00B0 \u00E4\u20AC");
}

}  // namespace
}  // namespace qv2::ui::win32
