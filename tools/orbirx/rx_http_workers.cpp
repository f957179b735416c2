// The threads that make the slow pages (rx_http_workers.h).
#include "rx_http_workers.h"

namespace {

// Each worker thread runs this until the stop. A job is moved out under the lock but made outside
// it, so a slow page keeps neither the other workers nor workers_take waiting.
void work(RxWorkers& workers)
{
    for (;;) {
        RxJob job;
        {
            std::unique_lock<std::mutex> hold(workers.lock);
            workers.wake.wait(hold, [&] { return workers.stopping || !workers.queue.empty(); });
            // The wait ends on an empty queue only when stopping, so this is the thread's way out.
            if (workers.queue.empty()) return;
            job = std::move(workers.queue.front());
            workers.queue.pop_front();
        }
        job.make();
        workers.resume(job.request);
    }
}

}  // namespace

RxWorkers::~RxWorkers()
{
    workers_stop(*this);
}

void workers_start(RxWorkers& workers, unsigned threads, size_t queue_limit, void (*suspend)(void*),
                   void (*resume)(void*))
{
    std::lock_guard<std::mutex> hold(workers.lock);
    workers.queue_limit = queue_limit;
    workers.suspend = suspend;
    workers.resume = resume;
    workers.stopping = false;
    for (unsigned i = 0; i < threads; ++i) workers.threads.emplace_back(work, std::ref(workers));
}

bool workers_take(RxWorkers& workers, RxJob&& job)
{
    {
        std::lock_guard<std::mutex> hold(workers.lock);
        if (workers.stopping || workers.threads.empty() || workers.queue.size() >= workers.queue_limit) return false;
        // Suspended before it is queued, and under the lock: no worker can take the job and resume
        // a request not yet suspended.
        workers.suspend(job.request);
        workers.queue.push_back(std::move(job));
    }
    workers.wake.notify_one();
    return true;
}

void workers_stop(RxWorkers& workers)
{
    // The queue is emptied into a local one so that cancel and resume are called without the lock.
    std::deque<RxJob> cancelled;
    {
        std::lock_guard<std::mutex> hold(workers.lock);
        workers.stopping = true;
        cancelled.swap(workers.queue);
    }
    workers.wake.notify_all();
    for (RxJob& job : cancelled) {
        job.cancel();
        workers.resume(job.request);
    }
    for (std::thread& thread : workers.threads) thread.join();
    // With the list empty, a second stop, such as the destructor's, joins nothing.
    workers.threads.clear();
}
