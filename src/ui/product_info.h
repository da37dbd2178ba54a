// The names and addresses the windows show. The web host is the one place that says where
// the project lives: the main window's title and the about dialog's link both use it.
#pragma once

#include <string_view>

namespace qv2::ui {

inline constexpr std::string_view kWebHost = "github.com/qv2-encoder";
inline constexpr std::string_view kWebAddress = "https://github.com/qv2-encoder/qv2-encoder";

inline constexpr std::string_view kMainWindowTitle =
    "QV4,JV4 Didarar uzodi 1.0 vori 2. (github.com/qv2-encoder)";
inline constexpr std::string_view kEncoderFormatTitle = "Encoder setup";
inline constexpr std::string_view kFineAdjustTitle = "Fine adjust encoder offset";
inline constexpr std::string_view kMeridianFlipTitle = "Meridian flip before positioning";
inline constexpr std::string_view kAboutTitle = "QV2-Encoder test";

namespace detail {
inline constexpr std::string_view kTitleStart = "QV4,JV4 Didarar uzodi 1.0 vori 2. (";
}
static_assert(kMainWindowTitle.starts_with(detail::kTitleStart) &&
                  kMainWindowTitle.substr(detail::kTitleStart.size()) ==
                      std::string_view("github.com/qv2-encoder)") &&
                  kWebHost == std::string_view("github.com/qv2-encoder"),
              "the title names the web host");

}  // namespace qv2::ui
