// The Win32 face's tests run their windows on a desktop of their own: apart from any other
// program's windows, and from a default desktop that Wine may have started without a display
// for an earlier program of the same prefix.
// The other Windows headers build on windows.h.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    wchar_t name[64];
    std::swprintf(name, std::size(name), L"qv2-ui-test-%lu", GetCurrentProcessId());
    HDESK desktop = CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop == nullptr || !SetThreadDesktop(desktop)) {
        std::fprintf(stderr, "cannot make a desktop for the test windows (error %lu)\n", GetLastError());
        return 1;
    }
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_COOL_CLASSES};
    if (!InitCommonControlsEx(&controls)) {
        std::fprintf(stderr, "cannot initialise the common controls\n");
        return 1;
    }
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) {
        std::fprintf(stderr,
                     "cannot create a window: the tests need a display (under Wine an X server, "
                     "for example through xvfb-run)\n");
        return 1;
    }
    DestroyWindow(probe);
    return RUN_ALL_TESTS();
}
