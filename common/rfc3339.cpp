#include "common/rfc3339.h"

#include <cstdint>

namespace common {

namespace {

// The value of exactly `count` digits at `at` (advancing past them), or -1.
int digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

bool literal(std::string_view text, std::size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected) return false;
  ++at;
  return true;
}

bool leapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double fraction = 0;    // of a second
  int offsetMinutes = 0;  // east of UTC
};

bool fullDate(std::string_view text, std::size_t& at, DateTime& out) {
  out.year = digits(text, at, 4);
  if (out.year < 0 || !literal(text, at, '-')) return false;
  out.month = digits(text, at, 2);
  if (out.month < 1 || out.month > 12 || !literal(text, at, '-')) return false;
  out.day = digits(text, at, 2);
  return out.day >= 1 && out.day <= daysInMonth(out.year, out.month);
}

bool hoursAndMinutes(std::string_view text, std::size_t& at, int& hour, int& minute) {
  hour = digits(text, at, 2);
  if (hour < 0 || hour > 23 || !literal(text, at, ':')) return false;
  minute = digits(text, at, 2);
  return minute >= 0 && minute <= 59;
}

bool partialTime(std::string_view text, std::size_t& at, DateTime& out) {
  if (!hoursAndMinutes(text, at, out.hour, out.minute) || !literal(text, at, ':')) return false;
  out.second = digits(text, at, 2);
  if (out.second < 0 || out.second > 59) return false;
  if (!literal(text, at, '.')) return true;
  std::size_t first = at;
  double scale = 0.1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    out.fraction += (text[at] - '0') * scale;
    scale /= 10;
    ++at;
  }
  return at > first;
}

bool zone(std::string_view text, std::size_t& at, DateTime& out) {
  if (literal(text, at, 'Z')) return true;
  int sign = 1;
  if (literal(text, at, '-')) {
    sign = -1;
  } else if (!literal(text, at, '+')) {
    return false;
  }
  int hours = 0, minutes = 0;
  if (!hoursAndMinutes(text, at, hours, minutes)) return false;
  out.offsetMinutes = sign * (hours * 60 + minutes);
  return true;
}

std::optional<DateTime> parse(std::string_view text) {
  DateTime out;
  std::size_t at = 0;
  if (fullDate(text, at, out) && literal(text, at, 'T') && partialTime(text, at, out) &&
      zone(text, at, out) && at == text.size()) {
    return out;
  }
  return std::nullopt;
}

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool isRfc3339DateTime(std::string_view text) {
  return parse(text).has_value();
}

std::optional<double> rfc3339EpochMs(std::string_view text) {
  auto t = parse(text);
  if (!t) return std::nullopt;
  const std::int64_t seconds = daysFromCivil(t->year, t->month, t->day) * 86400 + t->hour * 3600 +
                               t->minute * 60 + t->second - std::int64_t{t->offsetMinutes} * 60;
  return static_cast<double>(seconds) * 1000 + t->fraction * 1000;
}

}  // namespace common
