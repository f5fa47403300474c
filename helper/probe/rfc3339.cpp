/*
 * Checks a date-time in one pass from left to right, with small parsers that share the cursor
 * `at`. A parser moves the cursor past what it accepts, and the first refusal ends the whole
 * check, so a cursor left midway is not read again. literal() does not move on a mismatch, which
 * lets zone() try 'Z', '+' and '-' at the same place.
 */
#include "helper/probe/rfc3339.h"

namespace courier {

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
  // 2024 and 2000 are leap years, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12 because it indexes the table; fullDate() checks that first.
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

bool fullDate(std::string_view text, std::size_t& at) {
  int year = digits(text, at, 4);
  if (year < 0 || !literal(text, at, '-')) return false;
  int month = digits(text, at, 2);
  if (month < 1 || month > 12 || !literal(text, at, '-')) return false;
  int day = digits(text, at, 2);
  return day >= 1 && day <= daysInMonth(year, month);
}

bool hoursAndMinutes(std::string_view text, std::size_t& at) {
  int hour = digits(text, at, 2);
  if (hour < 0 || hour > 23 || !literal(text, at, ':')) return false;
  int minute = digits(text, at, 2);
  return minute >= 0 && minute <= 59;
}

bool partialTime(std::string_view text, std::size_t& at) {
  if (!hoursAndMinutes(text, at) || !literal(text, at, ':')) return false;
  int second = digits(text, at, 2);
  if (second < 0 || second > 59) return false;
  if (!literal(text, at, '.')) return true;
  std::size_t first = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  // A point needs at least one digit after it, so "12:30:45." is refused.
  return at > first;
}

bool zone(std::string_view text, std::size_t& at) {
  if (literal(text, at, 'Z')) return true;
  if (!literal(text, at, '+') && !literal(text, at, '-')) return false;
  return hoursAndMinutes(text, at);
}

}  // namespace

bool isRfc3339DateTime(std::string_view text) {
  std::size_t at = 0;
  // The final comparison refuses trailing text, even one space after the zone.
  return fullDate(text, at) && literal(text, at, 'T') && partialTime(text, at) && zone(text, at) &&
         at == text.size();
}

}  // namespace courier
