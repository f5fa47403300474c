#pragma once
// Blocking work awaited from the main thread: the work runs on a thread of its own and the
// awaiting coroutine resumes on the thread that awaited, through its Qt event loop.

#include <QFuture>
#include <QPromise>

#include <thread>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace installer {

/// Runs `work` on a new thread and yields its result. The awaiting thread must run a Qt event
/// loop. The thread is joined when the coroutine finishes, right after `work` returned.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runOnWorkerThread(Work work) {
  using Value = std::invoke_result_t<Work>;
  QPromise<Value> promise;
  QFuture<Value> future = promise.future();
  std::jthread worker([promise = std::move(promise), work = std::move(work)]() mutable {
    promise.start();
    promise.addResult(work());
    promise.finish();
  });
  auto result = co_await future;
  co_return result;
}

}  // namespace installer
