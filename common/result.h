/*
 * Carries either a value or an error out of a function. An error goes through fail into
 * Unexpected, which converts to a Result of whatever value type the function returns. Callers test
 * the result first, because value and error each assert that their side is the one held.
 */
#pragma once
// A small std::expected stand-in (g++ 12 has none): a value or the system's own error.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

template <typename E>
struct Unexpected {
  E error;
};

/// Wraps an error so that it converts to any Result<T, E>.
template <typename E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  // Implicit, so a function can return a plain value. The fixed index keeps value and error apart
  // even when T and E are the same type.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename G>
  Result(Unexpected<G> u) : state_(std::in_place_index<1>, std::move(u.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  E& error() {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <typename G>
  Result(Unexpected<G> u) : error_(std::move(u.error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    assert(failed_);
    return error_;
  }

 private:
  // A success holds a default-constructed E too, so E must allow that; failed_ alone tells the
  // outcome, whatever error_ contains.
  E error_{};
  bool failed_ = false;
};

}  // namespace common
