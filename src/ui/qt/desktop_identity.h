// How the desktop tool presents itself to the desktop: its window icon (the SVG that is also
// installed in the icon theme, compiled into qv2_ui_qt as a resource) and the name of its
// desktop entry, which a Wayland compositor matches the window with. Used by main() before
// the window is shown, and by the Qt tests.
#pragma once

namespace qv2::ui::qt {

inline constexpr char kWindowIconResource[] = ":/icons/qv2-encoder.svg";
inline constexpr char kDesktopFileName[] = "io.github.qv2_encoder.QV2Encoder";

}  // namespace qv2::ui::qt
