#include <cstdint>
#include <limits>
#include <string>

#include "sync/client/worker/main_parms.h"

namespace admintool::sync {
namespace {

constexpr size_t kTitleLength = 255;
constexpr uint32_t kFullScale = 100;

// "user text - default title", each part only when it is there, cut to the title's length.
std::string WindowTitle(const SyncUpdateGuiParms& parms, const char* text) {
  std::string title;
  if (!parms.user_name.empty()) title += parms.user_name + " ";
  if (text != nullptr && *text != '\0') title += std::string(text) + " ";
  title += "- ";
  title += parms.default_window_title;
  if (title.size() > kTitleLength) title.resize(kTitleLength);
  return title;
}

// The scan reports its position after every record, and the percentage rises a hundred times at
// most: the position from which it may rise again is worked out once, a little early, so that no
// rounding of the product can make an update beneath it show anything.
void SetQuietBelow(SyncUpdateGuiParms& parms) {
  constexpr double kMargin = 1e-9;
  const double done = (parms.shown + 1) / parms.scale * (1 - kMargin) - 1;
  const double room = static_cast<double>(std::numeric_limits<uint64_t>::max() - parms.begin);
  if (done <= 0) {
    parms.quiet_below = parms.begin;
  } else if (done >= room) {
    parms.quiet_below = std::numeric_limits<uint64_t>::max();
  } else {
    parms.quiet_below = parms.begin + static_cast<uint64_t>(done);
  }
}

}  // namespace

short ApplyUpdateGui(SyncUpdateGuiParms& parms, a_gui_status status, uint64_t begin_or_where,
                     uint64_t end, const char* text) {
  const bool shutdown = parms.shutdown_pressed_bool.load();
  if (status == UPDATE_GUI_CHECK_SHUTDOWN) return shutdown ? 0 : 1;
  if (shutdown) return 1;
  switch (status) {
    case UPDATE_GUI_SET_INDICATOR:
      if (parms.progress_index_rtn == nullptr) break;
      parms.shown = 0;
      parms.begin = begin_or_where;
      parms.scale =
          begin_or_where < end ? 100.0 / static_cast<double>(end - begin_or_where) : 100.0;
      parms.progress_index_rtn(0, kFullScale);
      SetQuietBelow(parms);
      break;
    case UPDATE_GUI_UPD_INDICATOR: {
      if (parms.progress_index_rtn == nullptr) break;
      const uint64_t done = begin_or_where > parms.begin ? begin_or_where - parms.begin : 0;
      const int percent = static_cast<int>(parms.scale * static_cast<double>(done));
      if (percent > parms.shown) {
        parms.progress_index_rtn(static_cast<uint32_t>(percent), 0);
        parms.shown = percent;
        SetQuietBelow(parms);
      }
      break;
    }
    case UPDATE_GUI_SET_MESSAGE:
      if (parms.progress_msg_rtn != nullptr) parms.progress_msg_rtn(text != nullptr ? text : "");
      break;
    case UPDATE_GUI_SET_TITLE:
      if (parms.set_window_title_rtn == nullptr || parms.default_window_title == nullptr) break;
      return parms.set_window_title_rtn(WindowTitle(parms, text).c_str());
    default:
      break;
  }
  return 1;
}

}  // namespace admintool::sync
