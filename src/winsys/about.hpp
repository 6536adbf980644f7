// The About box and the start-up billboard, both showing the program's version texts.
#pragma once

#include <string>

namespace winsys {

inline constexpr int about_first_text = 400;
inline constexpr int about_text_count = 5;
inline constexpr int about_extra_text = 501;
inline constexpr int billboard_extra_text = 502;
inline constexpr int about_ok = 1;

/// Item texts 400..404: company, description, product version, copyright, trademarks.
struct AboutState {
    std::string texts[about_text_count];
    int billboard = 0; ///< dialog handle, 0 when gone
};
AboutState& about_state();

/// Fills the version texts (at frame opening).
void read_version_texts();
int Show_about_box();
int Query_billboard();
void Open_billboard();
void Center_billboard();
int Close_billboard();
/// Sleeps in 200 ms waits, pumping, while the billboard is up.
void wait_billboard_gone();
/// Centres a w x h box over an owner box, kept on a screen of W x H; gives the top-left.
void center_over_owner(int w, int h, int owner_x, int owner_y, int owner_w, int owner_h, int screen_w,
                       int screen_h, int& x, int& y);

} // namespace winsys
