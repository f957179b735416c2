// The key queue, the DOS console and keyboard BIOS reads over it, and the end-of-input rule.
#include <cstring>
#include <deque>

#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"

bool keyboard_quiet = true;

namespace {

std::deque<uint8_t> queue;
KeySource source = nullptr;
bool input_ended = false;
bool end_answer_enter = false;   // the end of input alternates 'n' and Enter
BeforeKeyWait before_wait = nullptr;
IdlePoll idle_poll = nullptr;

// keyboard_quiet follows every change of the queue, the source and the idle poll.
void settle_quiet()
{
    keyboard_quiet = queue.empty() && (!source || input_ended) && !idle_poll;
}

void poll_source(bool wait)
{
    if (!source || input_ended) {
        input_ended = true;
        settle_quiet();
        if (idle_poll) idle_poll();
        return;
    }
    if (!source(wait)) input_ended = queue.empty();
    settle_quiet();
}

bool key_ready()
{
    if (queue.empty()) poll_source(false);
    return !queue.empty();
}

// Waits for a code; false when input has ended with nothing queued. A source's wait
// returns early when a signal arrives, so DOS console reads deliver a break pressed
// during the wait at once, and the wait goes on.
bool wait_for_code(bool detect_break)
{
    if (key_ready()) return true;
    if (before_wait) before_wait();
    while (queue.empty() && !input_ended) {
        poll_source(true);
        if (!detect_break) continue;
        dos_service_entry();
        // What the break handler wrote is shown now, while the wait goes on.
        if (queue.empty() && before_wait) before_wait();
    }
    return !queue.empty();
}

uint8_t pop()
{
    uint8_t c = queue.front();
    queue.pop_front();
    settle_quiet();
    return c;
}

}  // namespace

bool dos_key_waiting_polled()
{
    dos_service_entry();
    return key_ready();
}

uint8_t dos_read_key()
{
    dos_service_entry();
    bool got = wait_for_code(true);
    dos_service_entry();
    if (got) return pop();
    end_answer_enter = !end_answer_enter;
    return end_answer_enter ? 'n' : 13;
}

bool bios_key_available()
{
    return key_ready();
}

uint8_t bios_read_key()
{
    if (wait_for_code(false)) return pop();
    return 'F';
}

void keyboard_push(const uint8_t* codes, size_t count)
{
    queue.insert(queue.end(), codes, codes + count);
    settle_quiet();
}

void keyboard_push_text(const char* text)
{
    keyboard_push(reinterpret_cast<const uint8_t*>(text), strlen(text));
}

size_t keyboard_queued()
{
    return queue.size();
}

void keyboard_attach_source(KeySource s)
{
    source = s;
    input_ended = false;
    settle_quiet();
}

void keyboard_set_before_wait(BeforeKeyWait hook)
{
    before_wait = hook;
}

void keyboard_set_idle_poll(IdlePoll hook)
{
    idle_poll = hook;
    settle_quiet();
}

void reset_keyboard()
{
    idle_poll = nullptr;
    queue.clear();
    source = nullptr;
    input_ended = false;
    end_answer_enter = false;
    before_wait = nullptr;
    settle_quiet();
}
