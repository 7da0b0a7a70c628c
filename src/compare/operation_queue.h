#pragma once

#include <coroutine>
#include <deque>
#include <memory>

#include <QObject>

namespace kvn {

// Runs coroutine sections one after the other, in the order they asked:
//
//     const OperationQueue::Turn turn = co_await m_queue.enter();
//     ... read, change, write ...
//
// The turn ends when `turn` goes out of scope, also by an exception. Waiting sections resume
// from the event loop, never inside the section that ends. A turn may outlive the queue (its
// owner was destroyed while a section was suspended); sections still waiting then never resume.
class OperationQueue final
{
    struct State
    {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
        QObject context; // resumptions are posted to it, and dropped with it
    };

public:
    class Turn final
    {
    public:
        explicit Turn(std::shared_ptr<State> state)
            : m_state(std::move(state))
        { }
        Turn(Turn &&) noexcept = default;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn();

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter final
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        { }
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiting);
        Turn await_resume() noexcept { return Turn(std::move(m_state)); }

    private:
        std::shared_ptr<State> m_state;
    };

    OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    Awaiter enter() { return Awaiter(m_state); }
    bool isBusy() const { return m_state->busy; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace kvn
