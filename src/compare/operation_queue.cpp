/*
 * Runs coroutine sections one at a time through a shared State: await_ready takes a free queue at
 * once, await_suspend parks a waiter in arrival order, and an ending Turn either frees the queue
 * or hands it to the oldest waiter.
 */
#include "compare/operation_queue.h"

namespace kvn {

OperationQueue::OperationQueue()
    : m_state(std::make_shared<State>())
{ }

bool OperationQueue::Awaiter::await_ready() noexcept
{
    if (m_state->busy)
        return false;
    m_state->busy = true;
    return true;
}

void OperationQueue::Awaiter::await_suspend(std::coroutine_handle<> waiting)
{
    m_state->waiting.push_back(waiting);
}

OperationQueue::Turn::~Turn()
{
    if (!m_state)
        return;
    if (m_state->waiting.empty()) {
        m_state->busy = false;
        return;
    }
    // The queue stays busy: the turn passes straight to the next section.
    const std::coroutine_handle<> next = m_state->waiting.front();
    m_state->waiting.pop_front();
    // The resume is posted to context instead of run here, so the next section never runs on the
    // ending one's stack; destroying State with its context drops the post.
    QMetaObject::invokeMethod(
        &m_state->context, [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace kvn
