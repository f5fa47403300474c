#pragma once
// What the user chooses about alerts: the two thresholds a window's percentage is told at, and
// whether a window that passed the upper one is told again once it has reset.

namespace gauge {

/// At four fifths the last fifth of a 5-hour window lasts about an hour at a steady pace; at
/// 95 % the next task may not fit.
inline constexpr int kFirstAlertPercent = 80;
inline constexpr int kSecondAlertPercent = 95;
/// A threshold is a whole percentage in this range.
inline constexpr int kLowestAlertPercent = 1;
inline constexpr int kHighestAlertPercent = 100;

struct AlertSettings {
  int firstPercent = kFirstAlertPercent;
  int secondPercent = kSecondAlertPercent;
  bool afterReset = true;  // told when a window that passed the upper threshold has reset

  /// The upper of the two thresholds, whichever the user set higher.
  int upperPercent() const { return firstPercent > secondPercent ? firstPercent : secondPercent; }

  friend bool operator==(const AlertSettings&, const AlertSettings&) = default;
};

}  // namespace gauge
