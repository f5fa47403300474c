#pragma once
// The meters a usage document can carry, in the order they are shown: the windows of its
// utilization object, then the kinds of its `limits` entries. A limit measures one of the
// windows again (a "session" limit is the 5-hour window), which `window` records, so a reading
// that carries both shows that window once.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/mailbox/words.h"

namespace mailbox {

enum class MeterKind {
  fiveHour,
  sevenDay,
  sevenDayOpus,
  sevenDaySonnet,
  sevenDayOauthApps,
  session,
  weeklyAll,
  weeklyScoped,
};

/// Where the document holds a meter: a member of utilization, or an entry of its limits.
enum class MeterSource { window, limit };

struct MeterKindRow {
  MeterKind kind;
  std::string_view key;  // the document's word: "five_hour", "session"
  MeterSource source;
  MeterKind window;  // the window it measures; itself for a window and a model-scoped limit
  Words label;       // the window's name; a model-scoped limit's is followed by the model's name
};

inline constexpr std::array kMeterKinds = {
    MeterKindRow{MeterKind::fiveHour,
                 "five_hour",
                 MeterSource::window,
                 MeterKind::fiveHour,
                 {"5 hours", "5 小时"}},
    MeterKindRow{MeterKind::sevenDay,
                 "seven_day",
                 MeterSource::window,
                 MeterKind::sevenDay,
                 {"7 days", "7 天"}},
    MeterKindRow{MeterKind::sevenDayOpus,
                 "seven_day_opus",
                 MeterSource::window,
                 MeterKind::sevenDayOpus,
                 {"7 days, Opus", "7 天 Opus"}},
    MeterKindRow{MeterKind::sevenDaySonnet,
                 "seven_day_sonnet",
                 MeterSource::window,
                 MeterKind::sevenDaySonnet,
                 {"7 days, Sonnet", "7 天 Sonnet"}},
    MeterKindRow{MeterKind::sevenDayOauthApps,
                 "seven_day_oauth_apps",
                 MeterSource::window,
                 MeterKind::sevenDayOauthApps,
                 {"7 days, apps", "7 天（应用）"}},
    MeterKindRow{MeterKind::session, "session", MeterSource::limit, MeterKind::fiveHour, {}},
    MeterKindRow{MeterKind::weeklyAll, "weekly_all", MeterSource::limit, MeterKind::sevenDay, {}},
    MeterKindRow{MeterKind::weeklyScoped,
                 "weekly_scoped",
                 MeterSource::limit,
                 MeterKind::weeklyScoped,
                 {"7 days, ", "7 天 "}},
};

namespace detail {
constexpr bool meterRowsInOrder() {
  for (std::size_t i = 0; i < kMeterKinds.size(); ++i) {
    if (static_cast<std::size_t>(kMeterKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(meterRowsInOrder(), "kMeterKinds lists its rows in the order of MeterKind");
}  // namespace detail

constexpr const MeterKindRow& meterRow(MeterKind kind) {
  return kMeterKinds[static_cast<std::size_t>(kind)];
}

/// The document's word for `kind`.
constexpr std::string_view meterKey(MeterKind kind) {
  return meterRow(kind).key;
}

/// The kind a limit entry's `kind` names; absent for a window's key or an unknown word.
constexpr std::optional<MeterKind> limitKind(std::string_view key) {
  for (const MeterKindRow& row : kMeterKinds) {
    if (row.source == MeterSource::limit && row.key == key) return row.kind;
  }
  return std::nullopt;
}

}  // namespace mailbox
