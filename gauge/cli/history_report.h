#pragma once
// lumogauge history: the kept readings of one account as a sparkline per window, or as rows.

#include <optional>
#include <string>

#include "gauge/history/history_store.h"

namespace gauge {

enum class HistoryOutput { sparkline, json, csv };

/// "30m", "24h", "7d": a positive whole number of minutes, hours or days, in milliseconds.
std::optional<double> parseDuration(const std::string& text);

/// The meter key a --window names: "5h" five_hour, "7d" seven_day, else the key itself.
std::string windowKey(const std::string& window);

/// The account's readings taken since `sinceMs`, of `window` only when given:
///   sparkline  a line per window: its key, a column per equal share of [sinceMs, nowMs]
///              at its highest percentage ("▁".."█", " " where none), and the latest
///   csv        "completed_at_ms,meter,percent,resets_at_ms" then a row per reading
///   json       an array of {"completedAtMs","meter","percent","resetsAtMs"} on one line
std::string historyReport(const HistoryStore& store, const std::string& accountUuid,
                          const std::optional<std::string>& window, double sinceMs, double nowMs,
                          HistoryOutput output);

}  // namespace gauge
